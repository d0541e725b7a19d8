#pragma once

// A bounds-checked little-endian reader over a byte range. Every read checks
// the bytes left first and reports a short range by returning false, without
// touching anything outside [data, data + size).

#include <QtGlobal>
#include <cstring>

namespace qb::picture {

class ByteReader
{
public:
    ByteReader(const uchar *data, qint64 size) : m_data(data), m_size(size < 0 ? 0 : size) {}

    qint64 Position() const { return m_pos; }
    qint64 Remaining() const { return m_size - m_pos; }
    const uchar *Here() const { return m_data + m_pos; }

    bool Skip(qint64 n)
    {
        if (n < 0 || n > Remaining())
            return false;
        m_pos += n;
        return true;
    }
    bool Read(void *dst, qint64 n)
    {
        if (n < 0 || n > Remaining())
            return false;
        if (n > 0)
            std::memcpy(dst, m_data + m_pos, size_t(n));
        m_pos += n;
        return true;
    }
    bool U16(quint16 &v)
    {
        if (Remaining() < 2)
            return false;
        v = Le16(Here());
        m_pos += 2;
        return true;
    }
    bool U32(quint32 &v)
    {
        if (Remaining() < 4)
            return false;
        v = Le32(Here());
        m_pos += 4;
        return true;
    }
    bool I32(qint32 &v)
    {
        quint32 u;
        if (!U32(u))
            return false;
        v = qint32(u);
        return true;
    }

    static quint16 Le16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
    static quint32 Le32(const uchar *p)
    {
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

} // namespace qb::picture
