#pragma once

namespace cvl {

// Names the calling thread (at most 15 characters) for tools such as top and perf.
void namePumpThread(const char* name);

// Whether the calling thread, one that moves a terminal's bytes in bulk, may preempt a running
// thread when it wakes. A background pump keeps its fair share of the CPU but runs as a batch
// thread (SCHED_BATCH): the pumps of many flooding terminals, woken each time the main thread
// takes their output, then no longer push the main thread off its CPU. The pump of the focused
// terminal stays urgent, for a prompt echo. Only our own threads are changed, never the shell's
// processes; both directions need no privilege.
void setPumpThreadUrgent(bool urgent);

}  // namespace cvl
