#pragma once

// The question editor window: the grid of all question records, five text
// editors under their grid columns, and the picture box. Everything but its
// handlers is the work of its components, built from the window's
// stored definition (the resource :/Unit1.dfm).

#include "controls/Forms.h"

#include <array>
#include <memory>

class TADOConnection;
class TDataSource;
class TADOTable;
class TDBGrid;
class TDBImage;
class TOpenDialog;
class TDBMemo;
class FindBox;

class TForm1 : public TForm
{
public:
    // Builds the window from its stored definition.
    explicit TForm1(TComponent *owner);
    // Builds the window from another definition of the same components.
    TForm1(TComponent *owner, const QString &definition);
    // Builds the window from its definition with another connection string
    // for ADOConnection1 (a bank named on the command line), in place of the
    // stored one; the connection connects with it.
    TForm1(TComponent *owner, const QString &definition, const QString &connectionString);
    ~TForm1() override;
    const char *ClassName() const override { return "TForm1"; }

    TADOConnection *ADOConnection1 = nullptr;
    TDataSource *DataSource1 = nullptr;
    TADOTable *ADOTable1 = nullptr;
    TDBGrid *DBGrid1 = nullptr;
    TDBImage *DBImage1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TDBMemo *DBMemo1 = nullptr;
    TDBMemo *DBMemo2 = nullptr;
    TDBMemo *DBMemo3 = nullptr;
    TDBMemo *DBMemo4 = nullptr;
    TDBMemo *DBMemo5 = nullptr;

    // The grid's column widths by position that FormCreate sets.
    static constexpr std::array<int, 8> FixedColumnWidths{20, 300, 80, 80, 80, 80, 50, 0};

    void FormCreate(TComponent *Sender);
    void FormCloseQuery(TComponent *Sender, bool &CanClose);
    void DBGrid1MouseUp(TComponent *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DBImage1Click(TComponent *Sender);

    TNotifyEvent FindNotifyHandler(const QString &name) override;
    TMouseEvent FindMouseHandler(const QString &name) override;
    TCloseQueryEvent FindCloseQueryHandler(const QString &name) override;
    // The table's typed values, kept in a file offered again at the next start.
    QString KeepUnwritten() override;
    void AssignField(const QString &name, TComponent *component) override;

    // The stored definition of the window.
    static QString StoredDefinition();

    // The find box (Ctrl+F), made by the window after its definition.
    FindBox *Find() const;

    // Puts the connection string given at construction, if any, in place of
    // the stored one before the connection's end of loading connects.
    void Loaded() override;

private:
    void CreateFindBox();
    QString m_connectionString;
    std::unique_ptr<FindBox> m_findBox;
};

// The main window, set before the window is constructed.
extern TForm1 *Form1;

// The five text editors in grid-column order, indexed 1 to 5; owns nothing.
class TMemoList
{
public:
    TDBMemo *&operator[](int index);
    TDBMemo *operator[](int index) const;
    bool Filled() const;

private:
    std::array<TDBMemo *, 5> m_memos{};
};
extern TMemoList Memos;

// Places the five editors under the grid columns at positions 1 to 5.
void AlignMemos();
