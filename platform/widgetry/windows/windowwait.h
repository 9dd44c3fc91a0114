// Waiting for a modeless window the caller goes on with once it is gone (About, a chooser): a
// local event loop that sleeps until something happens, rather than polling the window.
#pragma once

class QWidget;

// Handles events until the window hides or is destroyed; returns at once when it is not shown.
// The program's end (QCoreApplication::exit, as on a termination signal) ends the wait too, with
// the window still up: the caller then only tidies up.
void WaitUntilHidden(QWidget* window);
