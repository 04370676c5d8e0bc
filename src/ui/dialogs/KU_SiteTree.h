// The site store's records as a tree, without widgets: the site manager
// builds its tree view from BuildSiteTree and writes the view back through
// FlattenSiteTree, so the two directions are tested against each other. And
// the saving of the store that the site dialogs share.
#pragma once

#include "engine/KU_Types.h"

#include <memory>
#include <string>
#include <vector>

// One node of the site tree. The root holds no record of its own.
struct TSiteNode
{
    TFtpSiteInfo Info;
    std::vector<TSiteNode> Children;
};

// The tree of records given in pre-order with Level as their depth (0 directly
// under the root). A record without a name takes its host as name. A record
// deeper than one level below the record before it (a damaged store) goes
// under that record rather than being dropped with everything after it.
// Siblings are sorted (SiteNodeLess).
TSiteNode BuildSiteTree(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites);

// The records of every node below the root in display order (parent before
// children, siblings as they stand), each with Level = its depth below the
// root.
std::vector<std::unique_ptr<TFtpSiteInfo>> FlattenSiteTree(const TSiteNode& Root);

// The order of siblings: folders before sites, then the names compared
// lower-cased, character by character, so "_x" comes before "a".
bool SiteNodeLess(const TFtpSiteInfo& A, const TFtpSiteInfo& B);
void SortSiteTree(TSiteNode& Node);

// Base when no sibling bears it, else "Base 1", "Base 2", ...: the first
// that no sibling bears, names compared without regard to case.
std::string UniqueSiteName(const std::vector<std::string>& SiblingNames, const std::string& Base);

// Writes the file of the global store (SiteManager). A failure is shown in an
// error message box with its reason and gives false; the old file stays.
bool SaveSiteStore();
