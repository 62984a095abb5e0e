// Image sequences played in a layer.
#pragma once

struct LayerRecord;

// Frees the layer's image sequence and clears mSequence.
void FreeImageSequence(LayerRecord* record);
