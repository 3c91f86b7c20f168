// Placeholder until the model's operations land.
#include "model/items.h"
#include "model/transform.h"

void transform_stack_reset() {}
void model_reset_state() { drawing_reset_records(); }
