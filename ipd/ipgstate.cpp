// The graphics state's defaults.
#include "ipd/ipgstate.h"

#include <cstring>

void ipvGStateInit(IPGState* state, const IPMatrix* initial) {
  if (!state) return;
  memset(state, 0, sizeof(*state));
  if (initial && !ipMatrixIsZero(initial))
    state->ctm = *initial;
  else
    ipMatrixSetIdentity(&state->ctm);
  state->extGTop = -1;
  state->extGPending = 1;
  ipColourSetGray(&state->fill, 0);
  ipColourSetGray(&state->stroke, 0);
  state->lineWidth = 1.0f;
  state->miterLimit = 10.0f;
  state->horizScaling = 100.0f;
  ipMatrixSetIdentity(&state->textMatrix);
  ipMatrixSetIdentity(&state->lineMatrix);
}
