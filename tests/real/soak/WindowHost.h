#pragma once
// The window's side of the soak: the real program's window (its application,
// its find-and-replace dialog, its data folder), in a process of its own so
// the driver can kill it with SIGKILL. It does what the driver asks with real
// key and mouse events, reports what it shows, and hands every modal question
// to the driver, waiting in a nested loop for the answer as a modal dialog
// would.
#include <QString>

// Runs the window's process; returns its exit status.
int RunWindowProcess(int argc, char** argv, const QString& controlName);
