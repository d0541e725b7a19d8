#pragma once

// The layer's messages that a server bank gives in the same words as a file
// bank: a refused login, a table the login may not change, a row that is no
// longer as it was read.

inline constexpr const char *kPgLoginRefused = "Not a valid account name or password";
inline constexpr const char *kPgReadOnly = "Cannot update. Database or object is read-only";
inline constexpr const char *kPgRowChanged =
    "Row cannot be located for updating. Some values may have been changed since it was last read";
