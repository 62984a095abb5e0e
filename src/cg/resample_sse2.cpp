// The resamplers' rows with the 128-bit integer instructions.
#include "cg/resample_tables.h"

void BicubicRowVec(const BicubicRow& row) { BicubicRowRef(row); }
bool LanczosPassHVec(const LanczosPass&) { return false; }
bool LanczosPassVVec(const LanczosPass&) { return false; }
void ScaleBilinearBandVec(WorkerJob* job, const int32_t* columns) { ScaleBilinearBandRef(job, columns); }
