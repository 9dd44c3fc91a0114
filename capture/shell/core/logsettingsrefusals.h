// What a log's settings file held that loading refused (a segment count that does not divide the
// hour): while installed, each refusal met in the settings of a log of the program goes to the
// error list and to that log's history and action log, not only to the debug log. Refusals met in
// other loads of a settings file (a support package's copy) stay in the debug log.
#pragma once

class LogWindowList;

class LogSettingsRefusals {
public:
    // The program's logs are those of logs; it outlives the installation.
    static void Install(const LogWindowList& logs);
    static void Remove();
};
