#pragma once

namespace cvl {

// Names the calling thread (at most 15 characters) for tools such as top and perf.
void namePumpThread(const char* name);

// Whether the calling thread, one that moves a terminal's bytes in bulk, should be scheduled for
// latency. A background pump keeps its fair share of the CPU but runs as a batch thread
// (SCHED_BATCH), which kernels may keep from preempting the main thread when it wakes; the pump of
// the focused terminal stays an ordinary thread, for a prompt echo. Only our own threads are
// changed, never the shell's processes; both directions need no privilege.
void setPumpThreadUrgent(bool urgent);
// The same for the pump thread `threadId` (from pumpThreadId()) of this process, which must be
// running: a pump that waits is changed before it wakes.
void setPumpThreadUrgent(int threadId, bool urgent);
// The calling thread's id for setPumpThreadUrgent(threadId, urgent).
int pumpThreadId();

}  // namespace cvl
