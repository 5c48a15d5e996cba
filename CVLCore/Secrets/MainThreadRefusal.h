#pragma once

namespace cvl {

// Every blocking secret-store call begins here: the store talks to the session bus and may
// wait on an unlock prompt, so the main thread never makes one. Debug and test builds end the
// process, which finds such a call at once; release builds throw SecretStoreError and go on.
void refuseMainThread();

}  // namespace cvl
