// A test seam in every walk of local folders: the file list's scan, the
// folder tree's reader, an upload's walk and a recursive delete call
// ProbeFolderEntry with the folder they read and each entry's name before
// they look at the entry. A test installs a probe that blocks, as a read on a
// hung network mount does (readdir or stat never returning), and checks that
// nothing waits for such a walk. Without a probe the call costs one atomic
// load. Any thread.
#pragma once

#include <functional>
#include <string_view>

using TFolderEntryProbe = std::function<void(std::string_view Folder, std::string_view Name)>;

void ProbeFolderEntry(std::string_view Folder, std::string_view Name);

// Null removes the probe; a walk still inside the old one goes on with it.
void SetFolderEntryProbeForTesting(TFolderEntryProbe Probe);
