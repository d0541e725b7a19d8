/*
 * Keeps a tree of named objects: an owner lists its components in creation order, and a component
 * points back to its owner. The constructor joins the owner's list and the destructor leaves it,
 * which is also what lets the clearing loops end. Errors climb the same owner pointers until a
 * handler takes them. The loading flag is raised by the reader and dropped by Loaded.
 */
#include "Component.h"
#include "Exception.h"
#include "Reader.h"

#include <QDebug>
#include <algorithm>

bool TPropValue::IsIdent(const char *name) const
{
    return kind == Ident && text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool TPropValue::AsBool() const
{
    if (IsIdent("True"))
        return true;
    if (IsIdent("False"))
        return false;
    throw EPropertyError(QStringLiteral("Invalid property value"));
}

int TPropValue::AsInt() const
{
    // A Float is refused too, even a whole one such as 3.0.
    if (kind != Integer)
        throw EPropertyError(QStringLiteral("Invalid property value"));
    return int(integer);
}

QString TPropValue::AsString() const
{
    if (kind != String)
        throw EPropertyError(QStringLiteral("Invalid property value"));
    return text;
}

struct TComponent::Private
{
    TComponent *owner = nullptr;
    QString name;
    std::vector<TComponent *> components; // owned, in creation order
    TErrorHandler errorHandler;
    bool loading = false;
    bool destroying = false;
};

TComponent::TComponent(TComponent *owner)
    : d(std::make_unique<Private>())
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    d->destroying = true;
    // Any component not yet freed by DestroyComponents goes now, the last
    // created first; errors can no longer travel from here.
    while (!d->components.empty()) {
        TComponent *child = d->components.back();
        delete child; // removes itself from the list
    }
    if (d->owner)
        d->owner->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    // Works from the leaves up: a child empties itself while it is still whole. An error raised
    // there passes to the caller with that child still in the list.
    d->destroying = true;
    while (!d->components.empty()) {
        TComponent *child = d->components.back();
        child->DestroyComponents();
        delete child;
    }
}

const QString &TComponent::Name() const { return d->name; }
void TComponent::SetName(const QString &name) { d->name = name; }
TComponent *TComponent::Owner() const { return d->owner; }
int TComponent::ComponentCount() const { return int(d->components.size()); }

TComponent *TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    return d->components[size_t(index)];
}

TComponent *TComponent::FindComponent(const QString &name) const
{
    // An empty search would otherwise match the first component without a name.
    if (name.isEmpty())
        return nullptr;
    for (TComponent *c : d->components)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

bool TComponent::IsLoading() const { return d->loading; }
bool TComponent::IsDestroying() const { return d->destroying; }
void TComponent::SetLoadingState(bool loading) { d->loading = loading; }
void TComponent::SetDestroying() { d->destroying = true; }

void TComponent::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    (void)value;
    (void)reader;
    // For a component Form1 and a property Foo the text is: Error reading Form1.Foo: Property Foo
    // does not exist.
    throw EPropertyError(QStringLiteral("Error reading %1.%2: Property %2 does not exist").arg(d->name, name));
}

void TComponent::Loaded() { d->loading = false; }

TNotifyEvent TComponent::FindNotifyHandler(const QString &) { return {}; }
TMouseEvent TComponent::FindMouseHandler(const QString &) { return {}; }
void TComponent::AssignField(const QString &, TComponent *) {}

void TComponent::HandleError(const Exception &error)
{
    // The search starts with this component's own handler. The sender handed over is the component
    // that reported the error, not the one whose handler takes it.
    for (TComponent *c = this; c; c = c->d->owner) {
        if (c->d->errorHandler) {
            c->d->errorHandler(error, this);
            return;
        }
    }
    qWarning().noquote() << error.ClassName() << error.Message();
}

void TComponent::SetErrorHandler(TErrorHandler handler) { d->errorHandler = std::move(handler); }

void TComponent::InsertComponent(TComponent *child)
{
    // Runs from the TComponent constructor, before the derived parts of child exist, so only its
    // pointer may be used here.
    child->d->owner = this;
    d->components.push_back(child);
}

void TComponent::RemoveComponent(TComponent *child)
{
    // Erasing in place keeps the others in creation order, on which destroying the last created
    // first depends.
    auto it = std::find(d->components.begin(), d->components.end(), child);
    if (it != d->components.end())
        d->components.erase(it);
    child->d->owner = nullptr;
}
