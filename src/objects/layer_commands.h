// The layer commands and the layer destructors.
#pragma once

#include <cstdint>

struct ObjectNode;

// Frees one layer node (a leaf, or a set whose children are already freed):
// every window that shows it, the GPU mirror layer and the Theora target let
// go of it; it leaves its parent; its record goes with its last reference
// (pixels, tone copy, paths, GIF frames, image sequence, textures, E-mote
// player); then the node.
void FreeLayerNode(ObjectNode* node);
// Frees every child of a node, depth first (a child set's children before the child).
void FreeLayerChildren(ObjectNode* node);
// FreeLayerChildren, then FreeLayerNode of the node itself.
void FreeLayerSubtree(ObjectNode* node);
