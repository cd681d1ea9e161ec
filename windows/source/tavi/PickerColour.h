// The colour value that the colour dialogs, colour buttons, colour lists and swatches edit and
// pass around: one colour in one of five models (Greyscale, HSB, RGB, CMYK, Lab) with a kind
// that says whether there is a definite colour at all, conversions into any other model, and
// the way to and from the engine's colour record. A plain value, copied freely; it owns
// nothing. Conversions through bytes use the core library's pixel conversions (the colour
// transform when one is loaded, fixed formulas otherwise). GUI-free; user-interface thread.
#pragma once

struct IPColour;
struct IPPage;

// Models, in the order of the model selector.
constexpr int PICKER_MODEL_GREY = 0;
constexpr int PICKER_MODEL_HSB = 1;
constexpr int PICKER_MODEL_RGB = 2;
constexpr int PICKER_MODEL_CMYK = 3;
constexpr int PICKER_MODEL_LAB = 4;
// Kinds: a definite colour, several different colours, no colour (not painted).
constexpr int PICKER_KIND_COLOUR = -3;
constexpr int PICKER_KIND_MIXED = -2;
constexpr int PICKER_KIND_NONE = -1;

// Converts four components between two models. Components by model: Greyscale c0 percent of
// black; HSB hue 0..360, saturation and brightness percent; RGB 0..255; CMYK percent; Lab
// bytes 0..255. The same model copies; otherwise the outputs start at 0, a model outside 0..4
// leaves them so, and pairs without a direct rule go through RGB.
void ConvertColourModel(int from, const float in[4], int to, float out[4]);

class PickerColour {
 public:
  PickerColour() = default;
  PickerColour(int model, int kind, float c0, float c1 = 0, float c2 = 0, float c3 = 0) {
    Set(model, kind, c0, c1, c2, c3);
  }
  // Stores all six as given (the hue memory is left alone).
  void Set(int model, int kind, float c0, float c1 = 0, float c2 = 0, float c3 = 0);
  // Sets the colour from a value given in model m. A grey colour edited in another model
  // becomes RGB, an RGB colour edited as grey becomes grey; other models keep their own. For
  // kinds other than a definite colour only c0 is kept. A value given as HSB sets the hue
  // memory.
  void SetValue(int m, int kind, float c0, float c1 = 0, float c2 = 0, float c3 = 0);
  // The kind, and the components converted into model m (for a colour of another kind only
  // c0 is written). Any out may be null.
  int Get(int m, float* c0, float* c1 = nullptr, float* c2 = nullptr, float* c3 = nullptr) const;
  int GetModel() const { return model_; }
  int GetKind() const { return kind_; }
  bool HasColour() const { return kind_ == PICKER_KIND_COLOUR; }
  // The hue last given through the HSB model, for painting the HSB slider gradients.
  float GetHueMemory() const { return hue_; }
  // RGB (0..255) of this colour converted to model m with component i replaced by v.
  void GetRGBWithComponent(int m, int i, int v, float* r, float* g, float* b) const;
  // The engine colour: false for a mixed colour (nothing to apply); true with noColour set
  // for no colour; a definite colour in its own model's device space (HSB as DeviceRGB).
  bool ToIPColour(IPColour* out, int* noColour) const;
  // A new picker colour from an engine colour; page resolves special spaces. The caller owns
  // the result (delete); null when memory runs out.
  static PickerColour* FromIPColour(IPPage* page, const IPColour* colour, int kind);
  // Writes this colour into an engine colour, keeping its device or calibrated space where it
  // can (otherwise the preferred model's device space: 0 grey, 2 RGB, 3 CMYK). kind receives
  // this colour's kind: the caller applies nothing for a mixed colour.
  void ApplyToIPColour(IPColour* colour, int* kind, int preferredModel) const;

 private:
  float hue_ = 0;
  int model_ = PICKER_MODEL_RGB;
  float c_[4] = {0, 0, 0, 0};
  int kind_ = PICKER_KIND_NONE;
};
