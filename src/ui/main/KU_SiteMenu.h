// The tree of the Connect drop-down menu, built from the site store's records
// in tree pre-order (a folder before its contents, Level its depth). Folders
// become sub-menus, sites items that connect; a folder without contents shows
// a disabled "Empty folder" item, also when it is the store's last record.
// Captions are the record's name (or its host when the name is empty) with
// every "&" doubled, so a name never gains a hot key.
#pragma once

#include "engine/KU_Types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Tag of the "Empty folder" placeholder; folders have 0, sites their Id.
constexpr int32_t EmptyFolderTag = -1;

struct TSiteMenuNode
{
    QString Caption;
    int32_t Tag = 0;
    int32_t Level = 0;
    bool IsFolder = false;
    bool Enabled = true;
    std::vector<TSiteMenuNode> Children;
};

// A record lands beside the nearest item above it of its own level, inside the
// last folder when it is deeper; a site never holds items, so a record deeper
// than a site lands beside it.
std::vector<TSiteMenuNode> BuildSiteMenuTree(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites);
