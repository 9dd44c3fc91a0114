#pragma once

#include <QString>

// The system lock password (`LockPass` under "SOFTWARE\Brindle\Arvo v4"). It is only ever
// checked, never shown, so it is stored as a salted PBKDF2 hash:
//   "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>"
// Older settings hold the reversible `EncodeText` form; it is still accepted and is replaced
// by the hash the first time the password is checked (`VerifyAndUpgrade`).
// Lock passwords are upper case: the change window upper-cases what is typed, and checks
// compare the upper-cased text.
namespace LockPassword {

inline constexpr const char* kValueName = "LockPass";

// The stored form of `plain` (empty for an empty password: no password).
QString Hash(const QString& plain);

// True when `stored` is a hash made by Hash().
bool IsHash(const QString& stored);

// True when `plain` matches `stored` (hash or legacy form). An empty `stored` matches anything.
bool Matches(const QString& plain, const QString& stored);

// True when the store holds a non-empty lock password.
bool IsSet();

// Checks `plain` against the stored value; on a match with a legacy value, rewrites it as a hash.
bool VerifyAndUpgrade(const QString& plain);

// Stores `plain` (hashed; empty removes the protection). Returns false when the store refused.
bool Store(const QString& plain);

} // namespace LockPassword
