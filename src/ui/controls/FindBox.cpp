#include "FindBox.h"

#include "RecordSearch.h"

#include "store/dataset/DB.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>

namespace {

// The line of the box: Enter and Escape are its own keys.
class FindLine : public QLineEdit
{
public:
    std::function<void()> OnEnter;
    std::function<void()> OnEscape;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (OnEnter)
                OnEnter();
            return;
        }
        if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            if (OnEscape)
                OnEscape();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

struct FindBox::Private
{
    QPointer<QWidget> frame;
    FindLine *line = nullptr;
    QLabel *status = nullptr;
    QPointer<QWidget> returnFocus;
    std::function<Target()> target;
    RecordSearch search;

    // A search for the text typed, its first row checked `from`.
    void Search(int from)
    {
        search.Stop();
        const QString text = line->text();
        const Target t = target ? target() : Target();
        if (text.isEmpty() || !t.dataSet || !t.dataSet->Active() || t.fields.empty()) {
            status->clear();
            return;
        }
        status->setText(QStringLiteral("Searching\u2026"));
        TDataSet *dataSet = t.dataSet;
        search.OnFound = [this, dataSet](int row) {
            status->clear();
            // A move: a pending change of the record left is written first.
            if (dataSet->RecNo() != row + 1)
                dataSet->SetRecNo(row + 1);
        };
        search.OnNotFound = [this] { status->setText(QStringLiteral("Not found")); };
        search.Start(dataSet, t.fields, text, from);
    }

    int CurrentRow() const
    {
        const Target t = target ? target() : Target();
        return t.dataSet && t.dataSet->RecNo() > 0 ? t.dataSet->RecNo() - 1 : 0;
    }
};

FindBox::FindBox(QWidget *window, QWidget *client, int left, int top, int width, std::function<Target()> target)
    : d(std::make_unique<Private>())
{
    d->target = std::move(target);
    auto *frame = new QWidget(client);
    frame->setObjectName(QStringLiteral("FindBox"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Find:"), frame));
    d->line = new FindLine;
    d->line->setObjectName(QStringLiteral("FindText"));
    d->line->setAccessibleName(QStringLiteral("Find"));
    layout->addWidget(d->line, 1);
    d->status = new QLabel(frame);
    d->status->setMinimumWidth(100);
    layout->addWidget(d->status);
    frame->setGeometry(left, top, width, frame->sizeHint().height());
    frame->hide();
    d->frame = frame;

    QObject::connect(d->line, &QLineEdit::textEdited, frame, [this] { d->Search(d->CurrentRow()); });
    d->line->OnEnter = [this] { d->Search(d->CurrentRow() + 1); };
    d->line->OnEscape = [this] { Close(); };
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, frame, [this] { Open(); });
}

FindBox::~FindBox()
{
    d->search.Stop();
    delete d->frame.data();
}

bool FindBox::IsOpen() const { return d->frame && d->frame->isVisible(); }

void FindBox::Open()
{
    if (!d->frame)
        return;
    if (!IsOpen()) {
        d->returnFocus = QApplication::focusWidget();
        d->frame->show();
        d->frame->raise();
    }
    d->line->setFocus(Qt::ShortcutFocusReason);
    d->line->selectAll();
}

void FindBox::Close()
{
    d->search.Stop();
    if (!d->frame)
        return;
    d->status->clear();
    d->frame->hide();
    if (d->returnFocus && d->returnFocus->isVisible())
        d->returnFocus->setFocus(Qt::OtherFocusReason);
}

QString FindBox::Status() const { return d->status ? d->status->text() : QString(); }

QWidget *FindBox::Editor() const { return d->line; }
