#pragma once

// The byte stream the Jet reader child writes on its standard output, shared
// by the reader (tools/jetreader) and the provider that runs it. Plain C++ so
// the child needs no Qt. All integers are little-endian.
//
//   stream  := "QBJR" version:u8 record*
//   record  := 'T' count:u32 name:str*count          user table names
//            | 'C' count:u32 column*count             the table's columns
//            | 'R' cell*columns                       one row
//            | 'B' index:u32 cell                     one long value (blobs)
//            | 'E' count:u32                          end: rows or values sent
//            | 'X' message:str                        failure; nothing follows
//   column  := name:str type:i32 size:i32 flags:u8 precision:u8 scale:u8
//   cell    := 0                                      null
//            | 1 length:u32 bytes                     the value
//            | 2 ref:12 bytes length:u32              long binary left in the
//                                                     file, read on demand
//   str     := length:u32 UTF-8 bytes
//
// Column types are the file's own codes (MDB_TEXT, ...). Sizes: text in
// characters, others in bytes. Cell bytes: fixed-size numbers as stored
// (little-endian), boolean one byte 0/1, text and memo UTF-8, numeric as its
// decimal text, binary, OLE and replication ids as stored.

#include <cstdint>

namespace JetProtocol {

inline constexpr char kMagic[4] = {'Q', 'B', 'J', 'R'};
inline constexpr std::uint8_t kVersion = 1;

enum Tag : char {
    TagTables = 'T',
    TagColumns = 'C',
    TagRow = 'R',
    TagBlob = 'B',
    TagEnd = 'E',
    TagError = 'X',
};

enum CellState : std::uint8_t {
    CellNull = 0,
    CellValue = 1,
    CellDeferred = 2,
};

enum ColumnFlag : std::uint8_t {
    ColumnAutoNumber = 1,
};

inline constexpr int kRefSize = 12;

// Column type codes as the file stores them.
enum ColumnType : int {
    TypeBool = 0x01,
    TypeByte = 0x02,
    TypeInt = 0x03,
    TypeLongInt = 0x04,
    TypeMoney = 0x05,
    TypeFloat = 0x06,
    TypeDouble = 0x07,
    TypeDateTime = 0x08,
    TypeBinary = 0x09,
    TypeText = 0x0a,
    TypeOle = 0x0b,
    TypeMemo = 0x0c,
    TypeRepId = 0x0f,
    TypeNumeric = 0x10,
    TypeComplex = 0x12,
};

} // namespace JetProtocol
