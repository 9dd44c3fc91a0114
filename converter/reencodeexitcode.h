// Exit codes of the conversion tool, the same from the capture program's own road and the full one.
#pragma once

enum ReencodeExitCode {
    ReencodeCopied = 0,     // complete copy (also: help shown on request)
    ReencodeRejected = 2,   // command line or format text refused; nothing converted
    ReencodeFailed = -1,    // the copy could not be set up or did not complete
};
