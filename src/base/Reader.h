#pragma once

// The reader of stored component definitions. The text format keeps the
// order of everything in it:
//
//   object Form1: TForm1
//     Left = 199
//     Caption = 'Form1'
//     Font.Name = 'MS Sans Serif'
//     Options = [dgEditing, dgTitles]
//     Columns = <
//       item
//         FieldName = '#'
//       end>
//     OnCreate = FormCreate
//     object DBGrid1: TDBGrid
//       DataSource = DataSource1
//     end
//   end
//
// Strings are in single quotes ('' for a quote) and may be joined with
// #<decimal> character codes and '+' across lines: 'Одна'#32'відповідь'.
// Comments start with // and run to the end of the line.

#include "Component.h"

#include <QString>
#include <functional>

class TReader
{
public:
    // parent is the component whose object block encloses the new one.
    using Factory = std::function<TComponent *(TComponent *owner, TComponent *parent)>;
    static void RegisterClass(const QString &className, Factory factory);
    static bool IsClassRegistered(const QString &className);

    // Reads a whole definition into root, which must be of the class the
    // definition names: first root's own properties, then its components one
    // by one in stored order, each created with root as owner and given its
    // stored properties; then the references are resolved; then every object
    // runs Loaded(), root first, then the components in stored order.
    // Errors are not caught: a failure stops the reading and passes on; the
    // components created so far stay owned by root.
    static void ReadRootComponent(TComponent *root, const QString &definition);
    // Reads a definition stored as a Qt resource or file.
    static void ReadRootComponentFromFile(TComponent *root, const QString &path);

    TComponent *Root() const;
    // The component whose properties are being read.
    TComponent *Current() const;
    // Asks for componentName to be looked up (in the root, letter case ignored)
    // after the whole definition is read; apply gets the component found.
    // A name that matches nothing is an error.
    void Fixup(const QString &componentName, std::function<void(TComponent *)> apply);

private:
    TReader();
    ~TReader();
    struct Private;
    Private *d;
};
