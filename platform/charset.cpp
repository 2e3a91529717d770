// Code page 437 beside Unicode: one table of the PC's glyphs, their UTF-8
// forms built from it at compile time, the way back for typed characters,
// and the DOOR_CHARSET words.
#include "platform/charset.h"

#include <strings.h>

namespace {

// Unicode code points of the 256 code page 437 characters as the PC shows
// them: 0 is blank, 1-31 and 127 are the PC's symbol glyphs, not controls.
constexpr uint16_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The UTF-8 form of one code point below 0x10000.
constexpr Utf8Glyph EncodeUtf8(uint16_t cp) {
  if (cp < 0x80) return {1, {static_cast<uint8_t>(cp), 0, 0}};
  if (cp < 0x800)
    return {2, {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F)), 0}};
  return {3,
          {static_cast<uint8_t>(0xE0 | (cp >> 12)), static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<uint8_t>(0x80 | (cp & 0x3F))}};
}

// The glyph table in UTF-8, built at compile time.
struct Utf8Table {
  Utf8Glyph glyph[256];
};
// Encodes every glyph of the table.
constexpr Utf8Table MakeUtf8Table() {
  Utf8Table t{};
  for (int i = 0; i < 256; ++i) t.glyph[i] = EncodeUtf8(kGlyphs[i]);
  return t;
}
constexpr Utf8Table kUtf8 = MakeUtf8Table();

}  // namespace

// The glyph's code point.
uint16_t Cp437CodePoint(uint8_t character) { return kGlyphs[character]; }

// The glyph's UTF-8 bytes.
const Utf8Glyph& Cp437Utf8(uint8_t character) { return kUtf8.glyph[character]; }

int Cp437ToUtf8(const uint8_t* text, int count, char* out, int room, ControlsAs controls) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = text[i];
    bool control = c < 0x20 || c == 0x7F;
    if (control && controls == ControlsAs::kBlanks) c = ' ';
    if (c < 0x80 && !(control && controls == ControlsAs::kGlyphs)) {
      if (n + 1 > room) break;
      out[n++] = static_cast<char>(c);
      continue;
    }
    const Utf8Glyph& glyph = kUtf8.glyph[c];
    if (n + glyph.length > room) break;
    for (int k = 0; k < glyph.length; ++k) out[n++] = static_cast<char>(glyph.bytes[k]);
  }
  return n;
}

int Cp437ToUtf8(const Text& text, char* out, int capacity) {
  if (capacity <= 0) return 0;
  int n = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(text.c_str()), text.size(), out, capacity - 1,
                      ControlsAs::kGlyphs);
  out[n] = 0;
  return n;
}

// A search of the upper half: keys are few, 128 comparisons cost nothing.
uint8_t Cp437UpperOf(uint32_t code_point) {
  if (code_point < 0x80) return 0;
  for (int c = 0x80; c < 0x100; ++c)
    if (kGlyphs[c] == code_point) return static_cast<uint8_t>(c);
  return 0;
}

// Lead bytes C2-DF, E0-EF and F0-F4 open sequences of two, three and four
// bytes; C0, C1 and F5-FF never occur, and neither do overlong forms (which
// are counted as broken). Surrogates have no glyph here anyway.
int32_t Utf8Step(Utf8KeyDecoder& d, uint8_t byte) {
  if (d.missing > 0 && (byte & 0xC0) == 0x80) {
    d.code = (d.code << 6) | (byte & 0x3F);
    if (--d.missing > 0) return -1;
    constexpr uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (d.code < kShortest[d.length]) {
      d.broken = true;
      return -1;
    }
    return static_cast<int32_t>(d.code);
  }
  if (d.missing > 0) d.broken = true;  // whatever was open is broken off here
  d.missing = 0;
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    d.code = byte & 0x1F;
    d.length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    d.code = byte & 0x0F;
    d.length = 3;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    d.code = byte & 0x07;
    d.length = 4;
  } else {
    d.broken = true;  // a stray continuation byte or one that UTF-8 never uses
    return -1;
  }
  d.missing = static_cast<uint8_t>(d.length - 1);
  return -1;
}

int Utf8KeyFeed(Utf8KeyDecoder& d, uint8_t byte) {
  int32_t code = Utf8Step(d, byte);
  if (code < 0x80) return code;  // -1 too: nothing complete
  uint8_t c = Cp437UpperOf(static_cast<uint32_t>(code));
  return c ? c : -1;
}

Utf8TextResult Utf8TextToCp437(const uint8_t* bytes, int count, Text* out, uint32_t* missing) {
  Utf8KeyDecoder d;
  Text t;
  for (int i = 0; i < count; ++i) {
    int32_t code = Utf8Step(d, bytes[i]);
    if (d.broken) return Utf8TextResult::kNotUtf8;
    if (code < 0) continue;
    uint8_t c = code < 0x80 ? static_cast<uint8_t>(code) : Cp437UpperOf(static_cast<uint32_t>(code));
    if (code >= 0x80 && c == 0) {
      if (missing) *missing = static_cast<uint32_t>(code);
      return Utf8TextResult::kNoCp437Form;
    }
    t.Push(c);
  }
  if (d.missing > 0) return Utf8TextResult::kNotUtf8;  // cut off inside a character
  *out = t;
  return Utf8TextResult::kDone;
}

// The setting's words.
bool CallerCharsetFromText(const char* text, CallerCharset* charset) {
  if (!text || !*text || strcasecmp(text, "cp437") == 0) {
    *charset = CallerCharset::kCp437;
  } else if (strcasecmp(text, "utf-8") == 0 || strcasecmp(text, "utf8") == 0) {
    *charset = CallerCharset::kUtf8;
  } else if (strcasecmp(text, "auto") == 0) {
    *charset = CallerCharset::kAuto;
  } else {
    return false;
  }
  return true;
}
