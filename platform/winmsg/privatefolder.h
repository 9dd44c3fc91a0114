// This user's private runtime folder: where the message sockets and the single-copy locks live.
// Only the user may write in it, so no other user can take a name there, hold a lock in it or
// catch a message sent to it.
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

}  // namespace platform
