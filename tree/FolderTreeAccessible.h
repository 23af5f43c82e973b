#pragma once

class QAccessibleInterface;
class QTreeWidgetItem;

namespace korvo {

class FolderTree;

// The folder tree as assistive tools see it: a tree named by the widget's accessible name, one
// item per row on screen and no column header, which the tree hides. The interface Qt offers
// for its tree views counts the hidden header as the first child and reads it as "1".
void installFolderTreeAccessibility();

// A new, unregistered interface for one node; the tree registers and keeps it.
QAccessibleInterface* makeAccessibleNode(FolderTree& tree, QTreeWidgetItem& item);

} // namespace korvo
