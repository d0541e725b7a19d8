#include "Unit1.h"
#include "UnwrittenRecord.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "controls/BusyCursor.h"
#include "controls/DBCtrls.h"
#include "controls/DBGrid.h"
#include "controls/Dialogs.h"
#include "controls/FindBox.h"
#include "controls/LoginDialog.h"
#include "controls/WriteConflictBox.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"

#include <QFile>
#include <mutex>

TForm1 *Form1 = nullptr;
TMemoList Memos;

namespace {

void RegisterWindowClasses()
{
    // However many windows are built, the registrations run once; if one throws, call_once lets
    // the next call try again.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterADOClasses();
        RegisterGridClasses();
        RegisterDBCtrlsClasses();
        InstallLoginDialog();
        InstallBusyCursor();
    });
}

} // namespace

TDBMemo *&TMemoList::operator[](int index)
{
    // Indexes 1 to 5 land in slots 0 to 4. The check comes first because index 0 would turn into a
    // huge size_t after the subtraction.
    if (index < 1 || index > 5)
        throw EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_memos[size_t(index - 1)];
}

TDBMemo *TMemoList::operator[](int index) const
{
    if (index < 1 || index > 5)
        throw EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_memos[size_t(index - 1)];
}

bool TMemoList::Filled() const
{
    for (TDBMemo *m : m_memos)
        if (!m)
            return false;
    return true;
}

// The definition is compiled into this library as a resource.
static void InitUnit1Resource() { Q_INIT_RESOURCE(Unit1); }

QString TForm1::StoredDefinition()
{
    // A resource linked in from a static library is not registered by itself, so this must run
    // before the file is opened. Q_INIT_RESOURCE cannot be used inside a namespace, so its wrapper
    // has to stand outside one.
    static std::once_flag once;
    std::call_once(once, InitUnit1Resource);
    QFile file(QStringLiteral(":/Unit1.dfm"));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Resource Unit1.dfm not found"));
    return QString::fromUtf8(file.readAll());
}

TForm1::TForm1(TComponent *owner)
    : TForm1(owner, StoredDefinition())
{
}

TForm1::TForm1(TComponent *owner, const QString &definition)
    : TForm1(owner, definition, QString())
{
}

TForm1::TForm1(TComponent *owner, const QString &definition, const QString &connectionString)
    : TForm(owner)
    , m_connectionString(connectionString)
{
    RegisterWindowClasses();
    InstallWriteConflictBox(this, Widget());
    TReader::ReadRootComponent(this, definition);
    CreateFindBox();
    OfferUnwrittenRecordsWhenShown(this);
}

void TForm1::CreateFindBox()
{
    // Below the picture box, as wide as it; it searches what the five
    // editors show.
    m_findBox = std::make_unique<FindBox>(Widget(), ClientWidget(), 24, 503, 697, [this] {
        FindBox::Target target;
        if (DataSource1)
            target.dataSet = DataSource1->DataSet();
        for (TDBMemo *memo : {DBMemo1, DBMemo2, DBMemo3, DBMemo4, DBMemo5})
            if (memo && memo->Field())
                target.fields.push_back(memo->Field());
        return target;
    });
}

TForm1::~TForm1() = default;

FindBox *TForm1::Find() const { return m_findBox.get(); }

void TForm1::Loaded()
{
    // The window is loaded first, before any of its components.
    if (!m_connectionString.isEmpty() && ADOConnection1)
        ADOConnection1->SetConnectionString(m_connectionString);
    TForm::Loaded();
}

void TForm1::AssignField(const QString &name, TComponent *component)
{
    struct Ref
    {
        const char *name;
        std::function<void(TComponent *)> set;
    };
    const Ref refs[] = {
        {"ADOConnection1", [this](TComponent *c) { ADOConnection1 = dynamic_cast<TADOConnection *>(c); }},
        {"DataSource1", [this](TComponent *c) { DataSource1 = dynamic_cast<TDataSource *>(c); }},
        {"ADOTable1", [this](TComponent *c) { ADOTable1 = dynamic_cast<TADOTable *>(c); }},
        {"DBGrid1", [this](TComponent *c) { DBGrid1 = dynamic_cast<TDBGrid *>(c); }},
        {"DBImage1", [this](TComponent *c) { DBImage1 = dynamic_cast<TDBImage *>(c); }},
        {"OpenDialog1", [this](TComponent *c) { OpenDialog1 = dynamic_cast<TOpenDialog *>(c); }},
        {"DBMemo1", [this](TComponent *c) { DBMemo1 = dynamic_cast<TDBMemo *>(c); }},
        {"DBMemo2", [this](TComponent *c) { DBMemo2 = dynamic_cast<TDBMemo *>(c); }},
        {"DBMemo3", [this](TComponent *c) { DBMemo3 = dynamic_cast<TDBMemo *>(c); }},
        {"DBMemo4", [this](TComponent *c) { DBMemo4 = dynamic_cast<TDBMemo *>(c); }},
        {"DBMemo5", [this](TComponent *c) { DBMemo5 = dynamic_cast<TDBMemo *>(c); }},
    };
    for (const Ref &r : refs) {
        // A component of another type fails the dynamic_cast and leaves its pointer null; an
        // unknown name is ignored.
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) {
            r.set(component);
            return;
        }
    }
}

TNotifyEvent TForm1::FindNotifyHandler(const QString &name)
{
    // Handler names must match in letter case, unlike component names in AssignField. The lambda
    // holds this, so it must not be called once the window is gone.
    if (name == u"FormCreate")
        return [this](TComponent *sender) { FormCreate(sender); };
    if (name == u"DBImage1Click")
        return [this](TComponent *sender) { DBImage1Click(sender); };
    return TForm::FindNotifyHandler(name);
}

TMouseEvent TForm1::FindMouseHandler(const QString &name)
{
    if (name == u"DBGrid1MouseUp")
        return [this](TComponent *sender, TMouseButton button, TShiftState shift, int x, int y) {
            DBGrid1MouseUp(sender, button, shift, x, y);
        };
    return TForm::FindMouseHandler(name);
}

TCloseQueryEvent TForm1::FindCloseQueryHandler(const QString &name)
{
    if (name == u"FormCloseQuery")
        return [this](TComponent *sender, bool &canClose) { FormCloseQuery(sender, canClose); };
    return TForm::FindCloseQueryHandler(name);
}

void TForm1::FormCloseQuery(TComponent *Sender, bool &CanClose)
{
    (void)Sender;
    (void)CanClose;
    // Closing the window leaves the record: a pending change is written as a
    // move to another record writes it, and an unchanged edit or an untouched
    // new record is dropped. A refused write raises, and the window stays
    // open with the typed values.
    if (ADOTable1 && ADOTable1->Active())
        ADOTable1->CheckBrowseMode();
}

QString TForm1::KeepUnwritten() { return KeepUnwrittenRecord(ADOTable1); }

void TForm1::FormCreate(TComponent *Sender)
{
    (void)Sender;
    for (int i = 0; i < 8; ++i)
        Form1->DBGrid1->Columns()->Items(i)->SetWidth(FixedColumnWidths[size_t(i)]);
    // The grid starts at 40 and grows by each column: 20 + 300 + 4 * 80 + 50 + 0 = 690 makes 730
    // if the columns keep the widths just set.
    Form1->DBGrid1->SetWidth(40);
    for (int i = 0; i < 8; ++i)
        Form1->DBGrid1->SetWidth(Form1->DBGrid1->Columns()->Items(i)->Width() + Form1->DBGrid1->Width());
    Memos[1] = Form1->DBMemo1;
    Memos[2] = Form1->DBMemo2;
    Memos[3] = Form1->DBMemo3;
    Memos[4] = Form1->DBMemo4;
    Memos[5] = Form1->DBMemo5;
    AlignMemos();
}

void AlignMemos()
{
    TDBGrid *grid = Form1->DBGrid1;
    // With the grid at left 0 and a first column of 20, editor 1 starts at 34; being 300 wide, it
    // puts editor 2 at 335. Each place builds on the one before, so the loop must run upwards.
    Memos[1]->SetLeft(grid->Columns()->Items(0)->Width() + grid->Left() + 14);
    Memos[1]->SetWidth(grid->Columns()->Items(1)->Width());
    for (int k = 2; k <= 5; ++k) {
        Memos[k]->SetWidth(grid->Columns()->Items(k)->Width());
        Memos[k]->SetLeft(Memos[k - 1]->Left() + Memos[k - 1]->Width() + 1);
    }
}

void TForm1::DBGrid1MouseUp(TComponent *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Button;
    (void)Shift;
    (void)X;
    (void)Y;
    AlignMemos();
}

void TForm1::DBImage1Click(TComponent *Sender)
{
    (void)Sender;
    if (!OpenDialog1->Execute())
        return;
    TDataSet *table = DBGrid1->DataSource()->DataSet();
    // Editing has to begin before the picture loads: the image clears its modified mark when the
    // editing state changes, so a mark set earlier would be lost.
    table->Edit();
    DBImage1->Picture()->LoadFromFile(OpenDialog1->FileName());
    table->Post();
}
