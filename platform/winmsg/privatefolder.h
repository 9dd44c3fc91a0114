// This user's private folders: where the message sockets and the single-copy locks live. Only the
// user may write in them, so no other user can take a name there, hold a lock in one or catch a
// message sent to it.
#pragma once

#include <QString>

namespace platform {

// "<base>/arvo-msg-<uid>", created 0700, where base is $XDG_RUNTIME_DIR (else the temporary folder).
// A folder there that is not a real folder of this user closed to everyone else is never used
// (another user could have made it to catch messages or hold locks): the same name under the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache) is taken instead, with the same checks.
// Empty when neither can be used; problem then says why (and, when the first was refused but the
// second used, what was wrong with the first).
QString privateRuntimeFolder(QString* problem = nullptr);

// Where the single-copy locks live: one fixed place that no other user can take, move or make, so
// whether another copy runs never depends on which folder happened to be free at a start. That is
// "<$XDG_RUNTIME_DIR>/arvo-msg-<uid>" when the runtime folder is a folder of this user closed to
// everyone else; else "arvo-msg-<uid>" in the user's cache folder ($XDG_CACHE_HOME, else
// $HOME/.cache, else .cache in the home folder of the user's account), which must be this user's
// and writable by nobody else. Never the temporary folder, and no second choice: empty when that
// place cannot be used, problem then says why.
QString privateLockFolder(QString* problem = nullptr);

}  // namespace platform
