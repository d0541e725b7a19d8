#pragma once

// The masks on the first page of a Jet file. Its bytes from 0x18 on (126
// of them in Jet 3, 128 later) are XORed with an RC4 key stream of a fixed
// key; Jet 4 masks the database password once more with the creation date.
// Reading and writing the page apply the same masks.

#include <QtEndian>
#include <algorithm>
#include <cmath>

inline constexpr int kJetHeaderMaskedStart = 0x18;
inline constexpr int kJetHeaderPasswordOffset = 0x42;
inline constexpr int kJetHeaderCreationDateOffset = 0x72;

// Applies the fixed key's stream to data (size bytes from kJetHeaderMaskedStart).
inline void JetApplyHeaderMask(unsigned char *data, int size)
{
    static const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

// The four bytes a Jet 4 password is masked with, repeated over it: the
// whole days of the creation date (days since 30 December 1899) as a
// little-endian 32-bit number, held to its range.
inline void JetPasswordDateMask(double creationDate, unsigned char mask[4])
{
    const double whole = std::isfinite(creationDate) ? std::trunc(creationDate) : 0.0;
    const qint32 seed = whole >= 2147483647.0 ? 2147483647 : whole <= -2147483648.0 ? qint32(-2147483647 - 1) : qint32(whole);
    qToLittleEndian(seed, mask);
}
