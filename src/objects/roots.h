// The roots of the four named trees.
#pragma once

struct ObjectNode;

extern ObjectNode* g_pLayerRoot;
extern ObjectNode* g_pMenuRoot;
extern ObjectNode* g_pTaskRoot;
extern ObjectNode* g_pSoundRoot;

// Builds the four trees (once, after the main window exists).
void CreateRootTrees();
