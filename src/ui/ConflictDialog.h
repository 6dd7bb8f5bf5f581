#pragma once
// The question asked when the server's copy of a verb changed since its tab
// was fetched: what the server changed and what the tab changed, as two
// diffs, and Merge, Overwrite or Cancel.
#include "DialogSeam.h"

class QWidget;

// request.text: the question; request.values: {the server's diff, the tab's diff}.
DialogReply RunConflictDialog(QWidget* parent, const DialogRequest& request);
