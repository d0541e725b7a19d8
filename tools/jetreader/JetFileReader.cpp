// One run of the Jet reader (see JetFileReader.h): the file read with
// mdbtools, the answer written in the form JetProtocol.h describes.
//
// Cell values are decoded here from the row bytes, not through the library's
// bound buffers: text of Jet 4 files is UTF-16 (kept whole, characters outside
// the basic plane included), text of Jet 3 files is in a code page (the
// file's own, or --codepage), and long values are followed page by page up to
// their stated length. Long values live in pages of their own, each row of
// such a page belonging to one value, so the long-value bytes one run reads
// never add up to more than the file's size in a sound file; a file whose
// rows point at the same long value again and again is refused once they
// do, which bounds what a run writes by the file itself.

#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>
#include <sys/stat.h>

#include "JetFileReader.h"

#include "store/jet/JetProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace JetProtocol;

// A row's entry in the page holds its offset in the low 13 bits and flags above them: 0x4f20 is
// offset 0x0f20 with the deleted flag 0x4000 set.
constexpr int kOffsetMask = 0x1fff;
// The first word of a long value packs its kind into the top two bits and its length into the
// other 30. 0x40000120 is 288 bytes in a single row; both bits clear means a chain of rows, and
// both set is refused by ReadLong.
constexpr std::uint32_t kLongInline = 0x80000000u;
constexpr std::uint32_t kLongSinglePage = 0x40000000u;
constexpr std::uint32_t kLongLengthMask = 0x3fffffffu;

// Carries an error from anywhere in the reader up to RunJetReaderRequest, which sends the message
// as a TagError record. It does not derive from std::exception, so a handler for that type would
// miss it.
struct Failure
{
    std::string message;
};

[[noreturn]] void Fail(const std::string &message)
{
    throw Failure{message};
}

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters: 78 56 34 12 gives 0x12345678. The caller must have made sure of four readable bytes.
std::uint32_t Le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The protocol writer: buffered, written out in large pieces.
class Output
{
public:
    // The sink is borrowed: it is flushed here but not closed.
    explicit Output(std::FILE *sink)
        : m_sink(sink)
    {
    }
    ~Output() { Flush(); }
    void U8(std::uint8_t v) { m_buf.push_back(char(v)); }
    void U32(std::uint32_t v)
    {
        // Low byte first, the order Le32 reads.
        for (int i = 0; i < 4; ++i)
            m_buf.push_back(char((v >> (8 * i)) & 0xff));
    }
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void Bytes(const void *data, std::size_t size) { m_buf.append(static_cast<const char *>(data), size); }
    // The prefix counts bytes, not characters, and no terminator is written.
    void Str(const std::string &s)
    {
        U32(std::uint32_t(s.size()));
        m_buf.append(s);
    }
    // The tag and the length keep an empty value (CellValue, 0) apart from a null cell, which is
    // the single tag CellNull.
    void Value(const void *data, std::size_t size)
    {
        U8(CellValue);
        U32(std::uint32_t(size));
        Bytes(data, size);
    }
    // Marks the end of a complete record; a failure drops what follows it.
    void Commit() { m_committed = m_buf.size(); }
    // Cuts the buffer back to the last complete record, so that a TagError begins where a record
    // tag is expected and not in the middle of a row.
    void DropUncommitted() { m_buf.resize(m_committed); }
    // To be called straight after Commit, as both callers do. Flush writes the whole buffer, and
    // an unfinished record once written could no longer be dropped.
    void MaybeFlush()
    {
        if (m_buf.size() >= (1u << 20))
            Flush();
    }
    void Flush()
    {
        if (m_buf.empty())
            return;
        // _Exit ends the process without running destructors, so ~Output does not try the failed
        // sink again.
        if (std::fwrite(m_buf.data(), 1, m_buf.size(), m_sink) != m_buf.size() || std::fflush(m_sink) != 0)
            std::_Exit(3); // the reading side has gone
        m_buf.clear();
        // The mark is an offset into the buffer, so it has to go back to zero together with it.
        m_committed = 0;
    }

private:
    std::FILE *m_sink;
    std::string m_buf;
    std::size_t m_committed = 0;
};

// The leading byte tells the length and each further byte carries six bits. U+0411 takes the
// second branch: 0xc0 | 0x10 and 0x80 | 0x11, the bytes D0 91.
void AppendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xc0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xe0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    }
}

// UTF-16LE code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const unsigned char *p, std::size_t bytes)
{
    std::string out;
    // Enough for the worst case: a two-byte unit grows to at most three bytes, and a surrogate
    // pair stays at four.
    out.reserve(bytes + bytes / 2);
    // The division drops an odd byte at the end.
    const std::size_t units = bytes / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = p[2 * i] | (std::uint32_t(p[2 * i + 1]) << 8);
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < units) {
            std::uint32_t v = p[2 * i + 2] | (std::uint32_t(p[2 * i + 3]) << 8);
            if (v >= 0xdc00 && v <= 0xdfff) {
                // Each half of the pair gives ten bits. D83D DE00 becomes 0x10000 + 0xf400 + 0x200
                // = U+1F600, and the extra ++i steps over the second half.
                AppendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (v - 0xdc00));
                ++i;
                continue;
            }
        }
        // Reached by a half without its partner. One unit is used up, so the unit after it is
        // still decoded on its own.
        if (u >= 0xd800 && u <= 0xdfff)
            u = 0xfffd;
        AppendUtf8(out, u);
    }
    return out;
}

// Owns the mdbtools handle, the open table and the code page converter. OpenTable must come before
// WriteColumns and WriteRows, which use m_table unchecked; UserTables and ReadDeferred need no
// open table. Cells are offsets into the library's page buffer pg_buf, so they hold good just
// until the next table page is read, and each row has to be dealt with inside the ForEachRow
// callback.
class Reader
{
public:
    Reader(const std::string &path, int codePage)
        : m_path(path)
    {
        m_mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
        if (!m_mdb)
            Fail("Unrecognized database format '" + path + "'");
        try {
            Prepare(codePage);
        } catch (...) {
            Release(); // no destructor runs for a constructor that fails
            throw;
        }
    }
    ~Reader() { Release(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

private:
    void Prepare(int codePage)
    {
        const std::string &path = m_path;
        struct stat st;
        if (::fstat(fileno(m_mdb->f->stream), &st) != 0 || st.st_size <= 0)
            Fail("Unrecognized database format '" + path + "'");
        // The file's size becomes the limit that CountLongBytes holds the long values to.
        m_longBudget = std::size_t(st.st_size);
        m_jet3 = m_mdb->f->jet_version == MDB_VER_JET3;
        if (m_jet3) {
            // The caller's code page wins, then the one the file states, then 1252. A request of 0
            // on a file that states 1251 opens "CP1251". Jet 4 files do not come here, so the
            // request has no effect on them.
            int cp = codePage > 0 ? codePage : (m_mdb->f->code_page ? int(m_mdb->f->code_page) : 1252);
            std::string name = "CP" + std::to_string(cp);
            m_codePage = iconv_open("UTF-8", name.c_str());
            if (m_codePage == iconv_t(-1))
                Fail("Code page " + std::to_string(cp) + " is not known on this system");
            BuildSingleByteTable();
            // The library decodes table and column names with this handle.
            iconv_t names = iconv_open("UTF-8", name.c_str());
            // This is a second converter and not m_codePage itself, because mdb_close closes
            // iconv_in and Release closes m_codePage; a shared one would be closed twice. If it
            // cannot be opened, the library keeps the one it had.
            if (names != iconv_t(-1)) {
                if (m_mdb->iconv_in != iconv_t(-1))
                    iconv_close(m_mdb->iconv_in);
                m_mdb->iconv_in = names;
            }
        } else {
            iconv_t names = iconv_open("UTF-8", "UTF-16LE");
            if (names != iconv_t(-1)) {
                if (m_mdb->iconv_in != iconv_t(-1))
                    iconv_close(m_mdb->iconv_in);
                m_mdb->iconv_in = names;
            }
        }
    }
    // Runs from the destructor or from the failing constructor, in both cases after m_mdb was
    // found not to be null. The table definition refers to the handle, so it is freed before the
    // handle is closed.
    void Release()
    {
        if (m_table)
            mdb_free_tabledef(m_table);
        if (m_codePage != iconv_t(-1))
            iconv_close(m_codePage);
        mdb_close(m_mdb);
    }

public:

    // The user tables, from the rows of the system table MSysObjects. Read
    // here once, without the objects' property lists, which the library's
    // own catalogue reading decodes for every object of the file. The
    // entries stay valid while the reader lives.
    std::vector<MdbCatalogEntry *> UserTables()
    {
        if (m_catalogRead)
            return m_tables;
        m_catalogRead = true;
        // The catalogue is itself a table, and no entry for it exists yet, so one is filled in by
        // hand; its definition lies at page 2.
        MdbCatalogEntry &system = m_entries.emplace_back();
        system.mdb = m_mdb;
        std::snprintf(system.object_name, sizeof system.object_name, "%s", "MSysObjects");
        system.object_type = MDB_TABLE;
        system.table_pg = 2;
        MdbTableDef *objects = mdb_read_table(&system);
        if (!objects)
            Fail("The catalogue of '" + m_path + "' cannot be read");
        // Frees the definition on every way out, the exceptions thrown from the row callback
        // included.
        struct Free
        {
            MdbTableDef *t;
            ~Free() { mdb_free_tabledef(t); }
        } freeObjects{objects};
        if (!mdb_read_columns(objects) || !objects->columns || objects->columns->len != objects->num_cols)
            Fail("The catalogue of '" + m_path + "' cannot be read");
        int id = -1, name = -1, type = -1, flags = -1;
        for (unsigned i = 0; i < objects->num_cols; ++i) {
            const MdbColumn *col = static_cast<MdbColumn *>(g_ptr_array_index(objects->columns, i));
            const std::string n = col->name;
            // The type is matched along with the name because the callback below reads these cells
            // as raw bytes of a fixed width.
            if (n == "Id" && col->col_type == MDB_LONGINT)
                id = int(i);
            else if (n == "Name" && col->col_type == MDB_TEXT)
                name = int(i);
            else if (n == "Type" && col->col_type == MDB_INT)
                type = int(i);
            else if (n == "Flags" && col->col_type == MDB_LONGINT)
                flags = int(i);
        }
        if (id < 0 || name < 0 || type < 0 || flags < 0)
            Fail("The catalogue of '" + m_path + "' cannot be read");
        std::vector<MdbField> fields(objects->num_cols);
        ForEachRow(objects, fields, [&]() {
            const MdbField &fId = fields[size_t(id)], &fName = fields[size_t(name)];
            const MdbField &fType = fields[size_t(type)], &fFlags = fields[size_t(flags)];
            // A row without a usable id, name or type is passed over, not treated as damage. The
            // sizes are checked because exactly 4 and 2 bytes are read below.
            if (fId.is_null || fName.is_null || fType.is_null || fId.siz != 4 || fType.siz != 2)
                return;
            const unsigned char *pg = m_mdb->pg_buf;
            // The mask keeps the low seven bits, so a type stored with its top bit set, such as
            // 0x8001, still counts as 1.
            const int objectType = int(std::int16_t(pg[fType.start] | (pg[fType.start + 1] << 8))) & 0x7f;
            if (objectType != MDB_TABLE)
                return;
            const std::string text = DecodeText(pg + fName.start, std::size_t(fName.siz));
            // The length is in UTF-8 bytes, and the terminator below is written at that index. A
            // longer name is left out rather than cut, since a cut name could not be opened by its
            // real one.
            if (text.empty() || text.size() > MDB_MAX_OBJ_NAME)
                return;
            MdbCatalogEntry &entry = m_entries.emplace_back();
            entry.mdb = m_mdb;
            std::memcpy(entry.object_name, text.data(), text.size());
            entry.object_name[text.size()] = '\0';
            entry.object_type = MDB_TABLE;
            // The low 24 bits of the id are the page of the table's definition; ForEachRow later
            // compares it with the owner that each data page states.
            entry.table_pg = Le32(pg + fId.start) & 0x00ffffffu;
            entry.flags = fFlags.is_null || fFlags.siz != 4 ? 0 : int(Le32(pg + fFlags.start));
            if (mdb_is_user_table(&entry))
                m_tables.push_back(&entry);
        });
        return m_tables;
    }

    // Composes first and folds case after, so "É" as one character and as "E" with a combining
    // accent compare equal, and so do "É" and "é". GLib expects valid UTF-8 here, which OpenTable
    // checks before calling.
    static std::string Folded(const char *s)
    {
        gchar *normal = g_utf8_normalize(s, -1, G_NORMALIZE_DEFAULT_COMPOSE);
        if (!normal)
            return s;
        gchar *folded = g_utf8_casefold(normal, -1);
        std::string result = folded ? folded : normal;
        g_free(folded);
        g_free(normal);
        return result;
    }

    void OpenTable(const std::string &name)
    {
        const std::vector<MdbCatalogEntry *> tables = UserTables();
        MdbCatalogEntry *found = nullptr;
        // An exact match is looked for through the whole list before any folded one. With both
        // "users" and "Users" in the file, each stays reachable by its own spelling; "USERS" takes
        // whichever comes first in the catalogue.
        for (MdbCatalogEntry *entry : tables) {
            if (name == entry->object_name) {
                found = entry;
                break;
            }
        }
        if (!found && g_utf8_validate(name.c_str(), -1, nullptr)) {
            const std::string wanted = Folded(name.c_str());
            for (MdbCatalogEntry *entry : tables) {
                if (g_utf8_validate(entry->object_name, -1, nullptr) && Folded(entry->object_name) == wanted) {
                    found = entry;
                    break;
                }
            }
        }
        if (!found)
            Fail("Cannot find the input table or query '" + name
                 + "'. Make sure it exists and that its name is spelled correctly");
        m_table = mdb_read_table(found);
        if (!m_table)
            Fail("The table '" + name + "' cannot be read");
        if (!mdb_read_columns(m_table) || !m_table->columns || m_table->columns->len != m_table->num_cols)
            Fail("The columns of the table '" + name + "' cannot be read");
        mdb_rewind_table(m_table);
    }

    MdbColumn *Column(unsigned i) const { return static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i)); }
    unsigned ColumnCount() const { return m_table->num_cols; }

    void WriteColumns(Output &out) const
    {
        // The reading side has no separators to go by, so the order and width of these fields are
        // part of the protocol.
        out.U8(TagColumns);
        out.U32(ColumnCount());
        for (unsigned i = 0; i < ColumnCount(); ++i) {
            const MdbColumn *col = Column(i);
            out.Str(col->name);
            out.I32(col->col_type);
            int size = col->col_size;
            if (col->col_type == MDB_TEXT && !m_jet3)
                size /= 2; // Jet 4 states text sizes in bytes
            out.I32(size);
            out.U8(col->is_long_auto ? ColumnAutoNumber : 0);
            out.U8(std::uint8_t(col->col_prec));
            out.U8(std::uint8_t(col->col_scale));
        }
    }

    // Every row of the open table, in the file's order.
    std::uint32_t WriteRows(Output &out, bool deferLongBinary, std::uint32_t firstRowsWhole)
    {
        // Counts the OLE bytes sent in full. When deferral is asked for, it begins at row
        // firstRowsWhole, or sooner once the count passes 8 MiB. With firstRowsWhole at 100 and
        // one 3 MiB picture per row, rows 0 to 2 go out whole, making 9 MiB, and row 3 is the
        // first deferred.
        std::size_t wholeBytes = 0;
        constexpr std::size_t kWholeBudget = std::size_t(8) << 20;
        // One set of fields serves all rows: ForEachRow overwrites it before each callback.
        std::vector<MdbField> fields(ColumnCount());
        std::uint32_t rows = 0;
        ForEachRow(m_table, fields, [&]() {
            out.U8(TagRow);
            for (unsigned i = 0; i < ColumnCount(); ++i)
                WriteCell(out, Column(i), fields[i], deferLongBinary && (rows >= firstRowsWhole || wholeBytes > kWholeBudget), wholeBytes);
            // Committed after the last cell, so a failure halfway through a row takes back that
            // row and leaves the earlier ones.
            out.Commit();
            ++rows;
            out.MaybeFlush();
        });
        return rows;
    }

    // A long value given by the 12-byte reference a dump sent.
    std::string ReadDeferred(const unsigned char *ref) const
    {
        // An inline value's bytes follow the reference in the row and are not part of it, so they
        // cannot be found from it. WriteCell sends no such reference.
        if (Le32(ref) & kLongInline)
            Fail("A long value stored in its row cannot be read by reference");
        return ReadLong(ref, kRefSize);
    }

private:
    // Every live row of a table, in the file's order, cracked into fields.
    // Unlike the library's own row fetching, a row or a page that cannot be
    // read is an error here, never silently left out.
    template <typename F>
    void ForEachRow(MdbTableDef *table, std::vector<MdbField> &fields, F &&onRow) const
    {
        // Goes through the pages named by the table's usage map and, within a page, through its
        // row entries. The helper below throws through Fail, so each check that calls it ends the
        // walk.
        const std::string name = table->name;
        const auto damaged = [&](const std::string &what) { Fail("The table '" + name + "' is damaged: " + what); };
        const int pageSize = int(m_mdb->fmt->pg_size);
        const int rowCountOffset = m_mdb->fmt->row_count_offset;
        if (!table->usage_map || table->map_sz < 5)
            damaged("its page map cannot be read");
        std::uint32_t current = 0;
        std::uint32_t count = 0;
        bool foreignPage = false;
        for (;;) {
            const gint32 next = gint32(mdb_map_find_next(m_mdb, table->usage_map, unsigned(table->map_sz), current));
            if (next == 0)
                break;
            // Page numbers must rise strictly; a map that led back to an earlier page would keep
            // this loop going for ever. Zero, tested above, is the regular end.
            if (next < 0 || std::uint32_t(next) <= current)
                damaged("its page map cannot be read");
            current = std::uint32_t(next);
            table->cur_phys_pg = current;
            if (mdb_read_pg(m_mdb, current) != pageSize)
                damaged("page " + std::to_string(current) + " cannot be read");
            // A data page states at byte 4 the definition page of the table that owns it.
            if (m_mdb->pg_buf[0] != MDB_PAGE_DATA || Le32(m_mdb->pg_buf + 4) != std::uint32_t(table->entry->table_pg)) {
                // The map may name a page that no longer belongs to the
                // table; the row count below tells whether rows went missing.
                foreignPage = true;
                continue;
            }
            const int rows = mdb_get_int16(m_mdb->pg_buf, rowCountOffset);
            // The row entries, two bytes each, must fit in the page before they are read. With the
            // count at offset 12 and a page of 4096 bytes, 2041 rows just fit: 14 + 4082 = 4096.
            if (rows < 0 || rowCountOffset + 2 + 2 * rows > pageSize)
                damaged("page " + std::to_string(current) + " cannot be read");
            for (int row = 0; row < rows; ++row) {
                const int flags = mdb_get_int16(m_mdb->pg_buf, rowCountOffset + 2 + 2 * row);
                if (flags & 0x4000)
                    continue; // deleted
                int start = 0;
                std::size_t len = 0;
                if (mdb_find_row(m_mdb, row, &start, &len) != 0)
                    damaged("a row cannot be read");
                if (len == 0)
                    continue;
                // The start comes back with the flag bits still in it, and they have to go before
                // it can serve as an offset.
                start &= kOffsetMask;
                if (mdb_crack_row(table, start, len, fields.data()) < 0)
                    damaged("a row cannot be read");
                // Null fields are checked too. After this a callback can read start and siz bytes
                // of pg_buf without leaving the page.
                for (const MdbField &f : fields)
                    if (f.start < 0 || f.siz < 0 || std::size_t(f.start) + std::size_t(f.siz) > std::size_t(pageSize))
                        damaged("a row cannot be read");
                onRow();
                ++count;
            }
        }
        // A shortfall counts as damage just when some page was passed over as foreign: 120 rows
        // stated and 100 found gives "20 of its rows cannot be found". Without such a page the
        // stated number is not compared.
        if (foreignPage && count < table->num_rows)
            damaged(std::to_string(table->num_rows - count) + " of its rows cannot be found");
    }

    void WriteCell(Output &out, const MdbColumn *col, const MdbField &field, bool deferLongBinary,
                   std::size_t &longBytes) const
    {
        const auto *value = m_mdb->pg_buf + field.start;
        const std::size_t size = std::size_t(field.siz);
        if (field.start < 0 || std::size_t(field.start) + size > std::size_t(m_mdb->fmt->pg_size))
            Fail("A row of the table is damaged");
        // Booleans come before the null test because their null bit is the value; tested the other
        // way round, false would go out as CellNull. Whichever branch is taken, one cell is
        // written or Fail throws, which keeps cells and columns in step.
        switch (col->col_type) {
        case MDB_BOOL: {
            const unsigned char b = field.is_null ? 0 : 1; // the null bit holds the value
            out.Value(&b, 1);
            return;
        }
        default:
            break;
        }
        if (field.is_null) {
            out.U8(CellNull);
            return;
        }
        switch (col->col_type) {
        case MDB_BYTE:
            return Fixed(out, value, size, 1);
        case MDB_INT:
            return Fixed(out, value, size, 2);
        case MDB_LONGINT:
        case MDB_FLOAT:
        case MDB_COMPLEX:
            return Fixed(out, value, size, 4);
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return Fixed(out, value, size, 8);
        case MDB_REPID:
            return Fixed(out, value, size, 16);
        case MDB_NUMERIC: {
            // The library reads a sign byte and 16 bytes of magnitude from pg_buf at the given
            // offset. The number goes out as decimal text, so no digits are lost to a
            // floating-point type.
            if (size < 17)
                Fail("A row of the table is damaged");
            gchar *text = mdb_numeric_to_string(m_mdb, field.start, col->col_scale, col->col_prec);
            std::string s = text ? text : "";
            g_free(text);
            out.Value(s.data(), s.size());
            return;
        }
        case MDB_TEXT: {
            const std::string s = DecodeText(value, size);
            out.Value(s.data(), s.size());
            return;
        }
        case MDB_MEMO: {
            // The pieces are joined before decoding, since a character or a compressed run may be
            // split between two rows of the chain.
            const std::string raw = ReadLong(value, size);
            const std::string s = DecodeText(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
            out.Value(s.data(), s.size());
            return;
        }
        case MDB_OLE: {
            if (size < std::size_t(kRefSize))
                Fail("A long value of the table is damaged");
            const std::uint32_t head = Le32(value);
            // Deferred are values that lie outside the row and are not empty; an inline value is
            // already at hand. The 12 bytes sent are what ReadDeferred takes later, and the length
            // after them lets the receiver know the size without fetching.
            if (deferLongBinary && !(head & kLongInline) && (head & kLongLengthMask) > 0) {
                out.U8(CellDeferred);
                out.Bytes(value, kRefSize);
                out.U32(head & kLongLengthMask);
                return;
            }
            const std::string raw = ReadLong(value, size);
            // Memos do not add to this count, though they do count in CountLongBytes.
            longBytes += raw.size();
            out.Value(raw.data(), raw.size());
            return;
        }
        default: // binary and whatever else: the bytes as stored
            out.Value(value, size);
            return;
        }
    }

    // A fixed-width type must have exactly its width; a shorter or a longer cell is refused, so
    // the receiver can rely on the size for the column's type.
    static void Fixed(Output &out, const unsigned char *value, std::size_t size, std::size_t want)
    {
        if (size != want)
            Fail("A row of the table is damaged");
        out.Value(value, size);
    }

    // The bytes of a memo or OLE value: in the row (inline), in one row of a
    // long-value page, or in a chain of them. Bounded by the stated length;
    // a chain that loops or ends early is an error.
    std::string ReadLong(const unsigned char *value, std::size_t size) const
    {
        if (size < std::size_t(kRefSize))
            Fail("A long value of the table is damaged");
        const std::uint32_t head = Le32(value);
        const std::uint32_t length = head & kLongLengthMask;
        const std::uint32_t kind = head & ~kLongLengthMask;
        if (kind == kLongInline) {
            // The size was found to be at least kRefSize above, so the subtraction cannot wrap. A
            // 40-byte cell can hold at most 28 bytes inline.
            if (length > size - kRefSize)
                Fail("A long value of the table is damaged");
            return std::string(reinterpret_cast<const char *>(value) + kRefSize, length);
        }
        // Page number in the upper 24 bits, row in the low 8: 0x00012a03 is row 3 of page 0x12a.
        std::uint32_t pgRow = Le32(value + 4);
        if (kind == kLongSinglePage) {
            const auto [data, len] = LongRow(pgRow);
            // The row may be longer than the value; what lies past the stated length is ignored.
            if (len < length)
                Fail("A long value of the table is damaged");
            CountLongBytes(length);
            return std::string(reinterpret_cast<const char *>(data), length);
        }
        if (kind != 0)
            Fail("A long value of the table is damaged");
        std::string out;
        // The places already visited. A row with nothing but its link adds no bytes, so the length
        // alone would not stop a chain that loops.
        std::unordered_set<std::uint32_t> seen;
        while (out.size() < length) {
            // Zero marks the end of a chain, which is too early while bytes are still wanted. A
            // value of length 0 does not enter the loop and comes back empty.
            if (pgRow == 0 || !seen.insert(pgRow).second)
                Fail("A long value of the table is damaged");
            const auto [data, len] = LongRow(pgRow);
            if (len < 4)
                Fail("A long value of the table is damaged");
            const std::uint32_t next = Le32(data);
            // The first four bytes of the row link to the next one. A value of 5000 bytes in rows
            // of 2044 takes 2040, 2040 and then 920.
            const std::size_t take = std::min<std::size_t>(len - 4, length - out.size());
            CountLongBytes(take);
            out.append(reinterpret_cast<const char *>(data) + 4, take);
            pgRow = next;
        }
        return out;
    }

    // Long-value bytes read so far, against the file's size.
    void CountLongBytes(std::size_t n) const
    {
        // Called before the bytes are copied, so the limit bounds memory as well as output. The
        // total runs over the life of the Reader, and fetching one reference twice counts it
        // twice.
        m_longRead += n;
        if (m_longRead > m_longBudget)
            Fail("The long values of '" + m_path + "' add up to more than the whole file holds; the file is damaged");
    }

    // The library loads the row's page into its alternate buffer, which leaves the table row in
    // pg_buf intact for the cells still to come. The pointer returned is good until the next call,
    // so ReadLong copies the bytes before it follows a link.
    std::pair<const unsigned char *, std::size_t> LongRow(std::uint32_t pgRow) const
    {
        void *buf = nullptr;
        int off = 0;
        std::size_t len = 0;
        if (mdb_find_pg_row(m_mdb, int(pgRow), &buf, &off, &len) != 0 || !buf)
            Fail("A long value of the table is damaged");
        off &= kOffsetMask;
        if (std::size_t(off) + len > std::size_t(m_mdb->fmt->pg_size))
            Fail("A long value of the table is damaged");
        return {static_cast<const unsigned char *>(buf) + off, len};
    }

    std::string DecodeText(const unsigned char *p, std::size_t n) const
    {
        if (m_jet3)
            return FromCodePage(p, n);
        // The mark FF FE announces compression. FF FE 41 42 00 11 04 00 43 reads as "AB", a
        // switch, the two-byte unit 0x0411, a switch back and "C". Text without the mark is plain
        // UTF-16LE.
        if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
            // Compressed: runs of one-byte characters (high byte 0) and of
            // two-byte ones, each 0 byte switching between them.
            std::vector<unsigned char> units;
            units.reserve(2 * n);
            bool compressed = true;
            for (std::size_t i = 2; i < n;) {
                if (p[i] == 0) {
                    compressed = !compressed;
                    ++i;
                } else if (compressed) {
                    units.push_back(p[i]);
                    units.push_back(0);
                    ++i;
                } else if (i + 1 < n) {
                    units.push_back(p[i]);
                    units.push_back(p[i + 1]);
                    i += 2;
                } else {
                    // A single byte left over in two-byte mode is half a character and is dropped.
                    break;
                }
            }
            return Utf16ToUtf8(units.data(), units.size());
        }
        return Utf16ToUtf8(p, n);
    }

    // For a code page of one byte per character, each byte's UTF-8 text,
    // so text is decoded by table; code pages of two-byte characters (their
    // lead bytes are incomplete alone) go through iconv.
    void BuildSingleByteTable()
    {
        m_singleByte = true;
        for (int b = 0; b < 256 && m_singleByte; ++b) {
            // Resets the converter, so that what one byte left behind does not affect the next.
            iconv(m_codePage, nullptr, nullptr, nullptr, nullptr);
            char in = char(b);
            char *ip = &in;
            std::size_t inLeft = 1;
            char out[8];
            char *op = out;
            std::size_t outLeft = sizeof out;
            // EINVAL means the byte is incomplete alone, as 0x81 is in CP932; the table is then
            // given up and the loop ends. With another error the byte has no meaning in the code
            // page and stands for U+FFFD.
            if (iconv(m_codePage, &ip, &inLeft, &op, &outLeft) == std::size_t(-1)) {
                if (errno == EINVAL)
                    m_singleByte = false; // a lead byte
                else
                    m_byteText[b] = "\xef\xbf\xbd";
            } else {
                m_byteText[b].assign(out, std::size_t(op - out));
            }
        }
    }

    std::string FromCodePage(const unsigned char *p, std::size_t n) const
    {
        if (m_singleByte) {
            std::string out;
            out.reserve(n + n / 2);
            for (std::size_t i = 0; i < n; ++i) {
                // ASCII bytes skip the table, which saves appending a string for each.
                if (p[i] < 0x80)
                    out.push_back(char(p[i]));
                else
                    out += m_byteText[p[i]];
            }
            return out;
        }
        iconv(m_codePage, nullptr, nullptr, nullptr, nullptr);
        std::string out(n * 4 + 16, '\0');
        char *in = const_cast<char *>(reinterpret_cast<const char *>(p));
        std::size_t inLeft = n;
        char *o = out.data();
        std::size_t oLeft = out.size();
        while (inLeft > 0) {
            if (iconv(m_codePage, &in, &inLeft, &o, &oLeft) != std::size_t(-1))
                break;
            const std::size_t used = std::size_t(o - out.data());
            // Growing when fewer than four bytes are left also makes sure that the three-byte
            // U+FFFD below has room.
            if (errno == E2BIG || oLeft < 4) {
                out.resize(out.size() * 2);
                // Resizing may move the buffer, so the output pointer is set again from the number
                // of bytes used.
                o = out.data() + used;
                oLeft = out.size() - used;
                continue;
            }
            // A byte the code page does not define: U+FFFD, and go on.
            std::memcpy(o, "\xef\xbf\xbd", 3);
            o += 3;
            oLeft -= 3;
            // Steps over one byte and tries again from the next. A lead byte cut off at the end of
            // the text comes this way too.
            ++in;
            --inLeft;
        }
        out.resize(std::size_t(o - out.data()));
        return out;
    }

    std::string m_path;
    MdbHandle *m_mdb = nullptr;
    std::size_t m_longBudget = 0;
    // Mutable because the const reading methods add to it.
    mutable std::size_t m_longRead = 0;
    MdbTableDef *m_table = nullptr;
    bool m_jet3 = false;
    // The value iconv_open returns on failure doubles as "none", so Release is right for Jet 4
    // files and after a failed open.
    iconv_t m_codePage = iconv_t(-1);
    bool m_singleByte = false;
    // Indexed by the byte's value. Filling stops at the first lead byte, so it is complete just
    // when m_singleByte is true.
    std::string m_byteText[256];
    bool m_catalogRead = false;
    std::deque<MdbCatalogEntry> m_entries; // stable places: tables point at them
    // The user tables among m_entries, in catalogue order; the other entries stay in the deque
    // unlisted.
    std::vector<MdbCatalogEntry *> m_tables;
};

// Takes exactly two hex digits per byte, in either case and without a prefix, so 24 digits for the
// 12-byte reference; "0a" gives 10. On false, ref may be partly written.
bool ParseRef(const char *text, unsigned char *ref)
{
    if (std::strlen(text) != 2 * kRefSize)
        return false;
    for (int i = 0; i < kRefSize; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        ref[i] = static_cast<unsigned char>(v);
    }
    return true;
}

} // namespace

int RunJetReaderRequest(const JetReaderRequest &request, std::FILE *sink)
{
    // Declared outside the try block, so the handler can still write to it after the Reader is
    // gone.
    Output out(sink);
    out.Bytes(kMagic, sizeof kMagic);
    out.U8(kVersion);
    // Committing the header keeps it in place when a failure drops the rest, so an error answer
    // also starts with the magic and the version.
    out.Commit();
    try {
        Reader reader(request.path, request.codePage);
        if (request.command == "tables") {
            const auto tables = reader.UserTables();
            out.U8(TagTables);
            out.U32(std::uint32_t(tables.size()));
            for (const MdbCatalogEntry *entry : tables)
                out.Str(entry->object_name);
            // The closing count lets the receiver tell a complete answer from one that was cut
            // short.
            out.U8(TagEnd);
            out.U32(std::uint32_t(tables.size()));
        } else if (request.command == "dump") {
            // A dump needs the table name as its first operand; at() throws std::out_of_range
            // without one, which the handler below does not catch.
            reader.OpenTable(request.operands.at(0));
            reader.WriteColumns(out);
            out.Commit();
            const std::uint32_t rows = reader.WriteRows(out, request.deferLongBinary, request.firstRowsWhole);
            out.U8(TagEnd);
            out.U32(rows);
        } else {
            // Any command other than "tables" and "dump" lands here, its operands taken as
            // references in hex.
            for (std::size_t k = 0; k < request.operands.size(); ++k) {
                unsigned char ref[kRefSize];
                // A malformed reference ends the run with status 2 and no closing record; blobs
                // already written for earlier operands still go out through ~Output.
                if (!ParseRef(request.operands[k].c_str(), ref))
                    return 2;
                const std::string bytes = reader.ReadDeferred(ref);
                out.U8(TagBlob);
                // The operand's position, by which the receiver matches the blob to its request.
                out.U32(std::uint32_t(k));
                out.Value(bytes.data(), bytes.size());
                out.Commit();
                out.MaybeFlush();
            }
            out.U8(TagEnd);
            out.U32(std::uint32_t(request.operands.size()));
        }
    } catch (const Failure &failure) {
        // Must come before the TagError, which would otherwise be read as part of the record that
        // failed.
        out.DropUncommitted();
        out.U8(TagError);
        out.Str(failure.message);
        out.Flush();
        return 1;
    }
    out.Flush();
    return 0;
}
