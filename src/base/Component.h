#pragma once

// TComponent: a named object owned by another. An owner frees the components
// it owns when it is destroyed, the last created first. Components made from a
// stored definition get their properties through ReadProperty and finish
// loading in Loaded(), in stored order, once every reference is resolved.

#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>
#include <vector>

class Exception;
class TComponent;
class TReader;

// Event handler types. Handlers ignore the arguments they do not need.
using TNotifyEvent = std::function<void(TComponent *Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = unsigned;

using TMouseEvent = std::function<void(TComponent *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// One value of a stored property.
struct TPropValue
{
    enum Kind { Integer, Float, String, Ident, Set, Collection, Binary, List };
    Kind kind = Integer;
    qint64 integer = 0;
    double real = 0;
    QString text;      // String, Ident
    QStringList set;   // Set
    QByteArray binary; // Binary
    // Collection: items, each a list of (property name, value) in stored order.
    QList<QList<QPair<QString, TPropValue>>> items;
    QList<TPropValue> list; // List

    bool IsIdent(const char *name) const;
    // Ident True/False as a flag; throws EPropertyError for anything else.
    bool AsBool() const;
    int AsInt() const;
    QString AsString() const;
};

// Receives errors that are caught at the fixed points (the end-of-loading
// steps, the window's creation step, a window's message handling) and are to
// reach the user. The application installs one on the root owner.
using TErrorHandler = std::function<void(const Exception &error, TComponent *sender)>;

class TComponent
{
public:
    explicit TComponent(TComponent *owner);
    virtual ~TComponent();

    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    virtual const char *ClassName() const { return "TComponent"; }

    const QString &Name() const;
    void SetName(const QString &name);

    TComponent *Owner() const;
    int ComponentCount() const;
    TComponent *Components(int index) const;
    // A directly owned component by name (letter case ignored), or nullptr.
    TComponent *FindComponent(const QString &name) const;

    // Loading from a stored definition.
    bool IsLoading() const;
    bool IsDestroying() const;
    // Applies one stored property. Unknown properties raise EPropertyError.
    // Identifiers naming other components are resolved through reader.Fixup,
    // after the whole definition is read; events through reader.Root().
    virtual void ReadProperty(const QString &name, const TPropValue &value, TReader &reader);
    // The end-of-loading step.
    virtual void Loaded();

    // Event handlers by name, for the stored definition's On... properties.
    // The root of a definition (a form class) answers for its own methods.
    virtual TNotifyEvent FindNotifyHandler(const QString &name);
    virtual TMouseEvent FindMouseHandler(const QString &name);
    // A component of the definition was created and named: a form class
    // keeps its typed reference to it (DBGrid1, ADOTable1, ...).
    virtual void AssignField(const QString &name, TComponent *component);

    // Error reporting: hands the error to the handler of the nearest owner
    // that has one. Without any handler the error is written to the debug log.
    void HandleError(const Exception &error);
    void SetErrorHandler(TErrorHandler handler);

    // Destroys the owned components, the last created first. Errors raised
    // while they go pass on to the caller (the application's clean-up).
    virtual void DestroyComponents();

protected:
    void SetLoadingState(bool loading);
    void SetDestroying();

private:
    friend class TReader;
    void InsertComponent(TComponent *child);
    void RemoveComponent(TComponent *child);

    struct Private;
    std::unique_ptr<Private> d;
};
