// Snapshots: the running image saves itself, and a later start resumes it inside the same call. A
// snapshot that fails leaves both the running image and any earlier file of that name as they were.
#pragma once

#include "base/pd.h"
#include "mman/image/imageFormat.h"

// Replaces the native pcs of all stable contexts by bytecode pcs, which outlive translated code.
// False if a method cannot be translated to find its pc.
bool mapAllNPCs();

struct SnapshotOutcome {
  bool isSaved;
  OsError error;  // 0 also when the finished file turned out to have a wrong size
};

// Writes the heap as it is. Eden must be empty, no frame live and no old object marked.
SnapshotOutcome writeSnapshotFile(const char* name, LoadPolicy policy);

// Names the routine that leaves in the saved image what cannot outlive the running one. It is
// called with true just before the heap is written, and with false just after, whatever came of it.
void setSnapshotHandler(void (*handler)(bool isWriting));

void initSnapshotPrims();
