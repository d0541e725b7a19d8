/*
 * Builds a tree of components from a definition text. The lexer cuts the text into tokens with one
 * token of lookahead, and a recursive reader turns them into objects and property values, creating
 * each object through the factory registered for its class. References to other components are
 * only queued while reading, because their targets may come later in the text. Once the text has
 * ended, the queue is resolved, and then Loaded runs on every component, the root first. Any error
 * leaves as an exception, and components already created are not deleted here.
 */
#include "Reader.h"
#include "Exception.h"

#include <QFile>
#include <QHash>
#include <vector>

namespace {

QHash<QString, TReader::Factory> &Registry()
{
    // Built at the first call, so a registration made during static initialisation finds it ready
    // whatever the order of the source files.
    static QHash<QString, TReader::Factory> registry;
    return registry;
}

// The tokens of a definition text.
class Lexer
{
public:
    enum Type { End, Identifier, Number, String, Symbol };
    struct Token
    {
        Type type = End;
        QString text;
        bool isFloat = false;
        int line = 1;
    };

    // The first token is read at once, so Peek is valid from the start. A malformed first token
    // therefore throws from this constructor.
    explicit Lexer(const QString &text) : m_text(text) { Advance(); }

    const Token &Peek() const { return m_token; }
    Token Take()
    {
        // The copy is needed because Advance overwrites m_token. For the same reason a reference
        // obtained from Peek shows the next token after this call.
        Token t = m_token;
        Advance();
        return t;
    }

    [[noreturn]] void Fail(const QString &what) const
    {
        throw EFilerError(QStringLiteral("Line %1: %2").arg(m_token.line).arg(what));
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            // Tested before isSpace, which is also true for a line feed and would skip it without
            // counting the line.
            if (c == u'\n') {
                ++m_line;
                ++m_pos;
            } else if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'/') {
                // Stops at the line feed instead of passing it, so that the next round counts it.
                while (m_pos < m_text.size() && m_text[m_pos] != u'\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // A string: quoted parts and #<code> characters, back to back.
    QString ReadStringPart()
    {
        // Example: 'It''s'#13#10 gives It's followed by a carriage return and a line feed. The
        // doubled quote yields one quote, the single quote closes the part, and each # code adds
        // one character.
        QString out;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == u'\'') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text[m_pos] == u'\n') {
                        // When parts are joined over several lines, the token still carries the
                        // line of its first part, so the line reached here is put in for the
                        // message.
                        m_token.line = m_line;
                        Fail(QStringLiteral("Unterminated string"));
                    }
                    if (m_text[m_pos] == u'\'') {
                        if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                            out += u'\'';
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    out += m_text[m_pos++];
                }
            } else if (c == u'#') {
                ++m_pos;
                const qsizetype start = m_pos;
                while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                    ++m_pos;
                bool ok = false;
                const uint code = m_text.mid(start, m_pos - start).toUInt(&ok);
                // A # without decimal digits fails the conversion and ends here too. The upper
                // limit is the last Unicode code point.
                if (!ok || code > 0x10FFFF) {
                    m_token.line = m_line;
                    Fail(QStringLiteral("Invalid character code"));
                }
                // A code above 65535 becomes two UTF-16 units: #128512 adds a surrogate pair to
                // the text.
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            } else {
                break;
            }
        }
        return out;
    }

    void Advance()
    {
        SkipSpace();
        m_token = Token();
        m_token.line = m_line;
        // The fresh token already has type End, so every further call at the end of the text gives
        // End again. The parsing loops must test for it or they would not stop.
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c == u'\'' || c == u'#') {
            m_token.type = String;
            m_token.text = ReadStringPart();
            // 'part' + 'part' across lines
            for (;;) {
                // Looking for a plus sign may cross spaces, comments and line ends. Unless another
                // string part follows the plus, position and line count both go back, and whatever
                // was passed is read again as the next token.
                const qsizetype save = m_pos;
                const int saveLine = m_line;
                SkipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == u'+') {
                    ++m_pos;
                    SkipSpace();
                    if (m_pos < m_text.size() && (m_text[m_pos] == u'\'' || m_text[m_pos] == u'#')) {
                        m_token.text += ReadStringPart();
                        continue;
                    }
                }
                m_pos = save;
                m_line = saveLine;
                break;
            }
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            // Full stops belong to the identifier, so a dotted property name such as Font.Size
            // arrives as one token.
            while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_' || m_text[m_pos] == u'.'))
                ++m_pos;
            m_token.type = Identifier;
            m_token.text = m_text.mid(start, m_pos - start);
        } else if (c.isDigit() || ((c == u'-' || c == u'+') && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            // The first character, a digit or a sign known to be followed by a digit, is taken
            // without a further test. So -12 is one number, while a minus sign on its own becomes
            // a symbol.
            const qsizetype start = m_pos++;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.')) {
                // Further full stops are accepted here: 1.2.3 becomes one token, which ReadValue
                // then rejects because it does not convert.
                if (m_text[m_pos] == u'.')
                    m_token.isFloat = true;
                ++m_pos;
            }
            m_token.type = Number;
            m_token.text = m_text.mid(start, m_pos - start);
        } else {
            m_token.type = Symbol;
            m_token.text = QString(c);
            ++m_pos;
        }
    }

    QString m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    Token m_token;
};

} // namespace

struct TReader::Private
{
    // The definition's top object, and the component whose properties are being read at the
    // moment.
    TComponent *root = nullptr;
    TComponent *current = nullptr;
    struct FixupItem
    {
        QString name;
        std::function<void(TComponent *)> apply;
        TComponent *from;
    };
    std::vector<FixupItem> fixups;
    std::vector<TComponent *> created; // root first, then the components in stored order
};

TReader::TReader() : d(new Private) {}
TReader::~TReader() { delete d; }

void TReader::RegisterClass(const QString &className, Factory factory)
{
    // Lower-case keys make class names independent of letter case. Registering a name again
    // replaces its earlier factory.
    Registry().insert(className.toLower(), std::move(factory));
}

bool TReader::IsClassRegistered(const QString &className)
{
    return Registry().contains(className.toLower());
}

TComponent *TReader::Root() const { return d->root; }
TComponent *TReader::Current() const { return d->current; }

void TReader::Fixup(const QString &componentName, std::function<void(TComponent *)> apply)
{
    // Nothing is looked up yet. The function runs after the whole text is read and before any
    // Loaded, and it receives a component that is never null.
    d->fixups.push_back({componentName, std::move(apply), d->current});
}

namespace {

void ExpectSymbol(Lexer &lex, const char *symbol)
{
    // Checked before taking, so that the error names the line of the offending token itself.
    if (lex.Peek().type != Lexer::Symbol || lex.Peek().text != QLatin1String(symbol))
        lex.Fail(QStringLiteral("'%1' expected").arg(QLatin1String(symbol)));
    lex.Take();
}

bool IsKeyword(const Lexer::Token &t, const char *word)
{
    return t.type == Lexer::Identifier && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Declared ahead because values and item properties contain each other: a collection value holds
// items, whose properties hold values.
TPropValue ReadValue(Lexer &lex);

QList<QPair<QString, TPropValue>> ReadItemProperties(Lexer &lex)
{
    QList<QPair<QString, TPropValue>> props;
    while (!IsKeyword(lex.Peek(), "end")) {
        const Lexer::Token name = lex.Take();
        // Also ends the loop when the text stops before the closing word, since an End token is
        // not an identifier.
        if (name.type != Lexer::Identifier)
            lex.Fail(QStringLiteral("Property name expected"));
        ExpectSymbol(lex, "=");
        props.append({name.text, ReadValue(lex)});
    }
    lex.Take(); // end
    return props;
}

TPropValue ReadValue(Lexer &lex)
{
    TPropValue v;
    const Lexer::Token t = lex.Take();
    switch (t.type) {
    case Lexer::Number: {
        bool ok = false;
        if (t.isFloat) {
            v.kind = TPropValue::Float;
            v.real = t.text.toDouble(&ok);
        } else {
            v.kind = TPropValue::Integer;
            v.integer = t.text.toLongLong(&ok);
        }
        // Catches whole numbers beyond 64 bits as well: 9223372036854775807 is accepted, and one
        // more is refused.
        if (!ok)
            lex.Fail(QStringLiteral("Invalid number %1").arg(t.text));
        return v;
    }
    case Lexer::String:
        v.kind = TPropValue::String;
        v.text = t.text;
        return v;
    case Lexer::Identifier:
        v.kind = TPropValue::Ident;
        v.text = t.text;
        return v;
    case Lexer::Symbol:
        if (t.text == u"[") {
            v.kind = TPropValue::Set;
            // Commas are optional and one may follow the last element, so [a, b] and [a b] give
            // the same two elements, and [] an empty set. A missing bracket fails at the End
            // token.
            while (!(lex.Peek().type == Lexer::Symbol && lex.Peek().text == u"]")) {
                const Lexer::Token e = lex.Take();
                if (e.type != Lexer::Identifier)
                    lex.Fail(QStringLiteral("Set element expected"));
                v.set.append(e.text);
                if (lex.Peek().type == Lexer::Symbol && lex.Peek().text == u",")
                    lex.Take();
            }
            lex.Take();
            return v;
        }
        if (t.text == u"<") {
            v.kind = TPropValue::Collection;
            // The text <item A = 1 end item A = 2 end> gives two items with one property each, and
            // <> gives none.
            while (!(lex.Peek().type == Lexer::Symbol && lex.Peek().text == u">")) {
                if (!IsKeyword(lex.Take(), "item"))
                    lex.Fail(QStringLiteral("'item' expected"));
                v.items.append(ReadItemProperties(lex));
            }
            lex.Take();
            return v;
        }
        if (t.text == u"(") {
            v.kind = TPropValue::List;
            // Elements are separated by space alone. A comma would be read as a value of its own
            // and refused, and so would the end of the text.
            while (!(lex.Peek().type == Lexer::Symbol && lex.Peek().text == u")"))
                v.list.append(ReadValue(lex));
            lex.Take();
            return v;
        }
        if (t.text == u"{") {
            v.kind = TPropValue::Binary;
            // The lexer splits hexadecimal digits into numbers and identifiers: 00FF arrives as 00
            // and FF. Joining the token texts restores the digits and drops spaces and line
            // breaks.
            QString hex;
            while (!(lex.Peek().type == Lexer::Symbol && lex.Peek().text == u"}")) {
                // Without this test a missing brace would loop for ever, adding the empty text of
                // End tokens.
                if (lex.Peek().type == Lexer::End)
                    lex.Fail(QStringLiteral("'}' expected"));
                hex += lex.Take().text;
            }
            lex.Take();
            v.binary = QByteArray::fromHex(hex.toLatin1());
            return v;
        }
        // A symbol that opens no value joins the End case at the common error below.
        break;
    case Lexer::End:
        break;
    }
    lex.Fail(QStringLiteral("Invalid property value"));
}

} // namespace

void TReader::ReadRootComponent(TComponent *root, const QString &definition)
{
    // Lives only for this call, so a ReadProperty that receives it must not keep the reference.
    TReader reader;
    TReader::Private *d = reader.d;
    d->root = root;
    d->current = root;
    Lexer lex(definition);

    // One object block: "object Name: TClass" has been read up to the class;
    // reads properties and nested objects up to its "end".
    std::function<void(TComponent *)> readObjectBody = [&](TComponent *component) {
        for (;;) {
            // Refers to the lexer's own token, so it must not be used after a Take.
            const Lexer::Token &t = lex.Peek();
            if (t.type == Lexer::End)
                lex.Fail(QStringLiteral("'end' expected"));
            if (IsKeyword(t, "end")) {
                lex.Take();
                return;
            }
            if (IsKeyword(t, "object") || IsKeyword(t, "inherited")) {
                lex.Take();
                const Lexer::Token name = lex.Take();
                if (name.type != Lexer::Identifier)
                    lex.Fail(QStringLiteral("Component name expected"));
                ExpectSymbol(lex, ":");
                const Lexer::Token cls = lex.Take();
                if (cls.type != Lexer::Identifier)
                    lex.Fail(QStringLiteral("Class name expected"));
                const auto it = Registry().constFind(cls.text.toLower());
                if (it == Registry().constEnd())
                    throw EClassNotFound(QStringLiteral("Class %1 not found").arg(cls.text));
                // The factory gets the root and the enclosing component. References are later
                // looked up only among the components the root owns directly, so a nested
                // component can be found by name only if the root is its owner.
                TComponent *child = (*it)(d->root, component);
                // The name is set before the properties are read, so that a property error can
                // name the component.
                child->SetName(name.text);
                child->SetLoadingState(true);
                // Added before its body is read, which puts an enclosing component ahead of those
                // nested in it when Loaded runs.
                d->created.push_back(child);
                d->root->AssignField(name.text, child);
                // Nested objects change the current component, and properties may still follow
                // them, so the enclosing one is put back afterwards.
                TComponent *saved = d->current;
                d->current = child;
                readObjectBody(child);
                d->current = saved;
                continue;
            }
            const Lexer::Token name = lex.Take();
            if (name.type != Lexer::Identifier)
                lex.Fail(QStringLiteral("Property name expected"));
            ExpectSymbol(lex, "=");
            const TPropValue value = ReadValue(lex);
            component->ReadProperty(name.text, value, reader);
        }
    };


    const Lexer::Token head = lex.Take();
    if (!IsKeyword(head, "object") && !IsKeyword(head, "inherited"))
        lex.Fail(QStringLiteral("Invalid stream format"));
    const Lexer::Token name = lex.Take();
    ExpectSymbol(lex, ":");
    const Lexer::Token cls = lex.Take();
    if (name.type != Lexer::Identifier || cls.type != Lexer::Identifier)
        lex.Fail(QStringLiteral("Invalid stream format"));
    // The class in the text must be the root's own, letter case aside, because the root already
    // exists and no factory is asked for it.
    if (cls.text.compare(QLatin1String(root->ClassName()), Qt::CaseInsensitive) != 0)
        throw EFilerError(QStringLiteral("Ancestor for '%1' not found").arg(cls.text));
    root->SetName(name.text);
    root->SetLoadingState(true);
    d->created.push_back(root);
    readObjectBody(root);
    // The end that closes the root must be the last token, so a second top-level object is
    // refused.
    if (lex.Peek().type != Lexer::End)
        lex.Fail(QStringLiteral("Text after the end of the definition"));

    // References, now that every component exists.
    for (const Private::FixupItem &f : d->fixups) {
        TComponent *target = nullptr;
        // The root is compared separately because FindComponent searches only what it owns, not
        // the root itself.
        if (f.name.compare(root->Name(), Qt::CaseInsensitive) == 0)
            target = root;
        else
            target = root->FindComponent(f.name);
        if (!target)
            throw EFilerError(QStringLiteral("Invalid property value: component %1 not found").arg(f.name));
        // The function must not call Fixup on this reader, as that could move the vector being
        // walked.
        f.apply(target);
    }
    d->fixups.clear();

    // The end-of-loading steps, in stored order.
    const std::vector<TComponent *> created = d->created;
    // Each component can rely on its references here. If one raises an error that passes on, those
    // after it stay in the loading state.
    for (TComponent *c : created)
        c->Loaded();
}

void TReader::ReadRootComponentFromFile(TComponent *root, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    ReadRootComponent(root, QString::fromUtf8(file.readAll()));
}
