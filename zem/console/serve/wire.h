// The wire of the served console: the messages between a program, zem-serve
// and the browser's page (see protocol.md beside this file).
//
// Screen messages go from the program to zem-serve and from zem-serve to
// the page in one format: a full screen, then the changed cells of each
// frame. Input messages go the other way: key presses and releases by PC
// scan code, the lock states, "release everything", and the pointer. Every decoder here
// checks the whole message before it changes anything, and refuses (returns
// false) a message of an unknown type, a wrong length, or a value out of
// range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zem::wire {

inline constexpr int kCells = 2000;  // 80 x 25

// ==== Message types (the first byte) ==========================================
// Screen side: program -> zem-serve -> page.
inline constexpr std::uint8_t kFull = 'S';    // a whole screen
inline constexpr std::uint8_t kDelta = 'D';   // the cells that changed
inline constexpr std::uint8_t kEnd = 'X';     // the session is over
inline constexpr std::uint8_t kGlyphs = 'G';  // zem-serve -> page: font and palette
inline constexpr std::uint8_t kBell = 'B';    // the bell rings (one byte)
inline constexpr std::uint8_t kSecret = 'K';  // zem-serve -> page: the session's secret
// Input side: page -> zem-serve -> program.
inline constexpr std::uint8_t kPress = 'P';
inline constexpr std::uint8_t kRelease = 'R';
inline constexpr std::uint8_t kLocks = 'L';
inline constexpr std::uint8_t kReleaseAll = 'A';
inline constexpr std::uint8_t kPointer = 'M';  // the mouse or a touch: cell, buttons, wheel
// A page that resumes: its first message (page -> zem-serve only).
inline constexpr std::uint8_t kHelloNew = 'N';     // a new session
inline constexpr std::uint8_t kHelloResume = 'J';  // then the secret: the session it had
inline constexpr std::size_t kSecretSize = 32;     // hexadecimal digits

// Whether a message of this type shows a frame (S, D, E, C, c).
bool is_frame(std::uint8_t type);

// The largest message either way; a bigger one is refused.
inline constexpr std::size_t kMaxScreenMessage = 4 + 2 * kCells;
inline constexpr std::size_t kMaxInputMessage = 1024;

// ==== Screens =================================================================

// What a page shows: the cells (low byte the code page 437 character, high
// byte the attribute), the hardware cursor as BIOS bytes (off the screen:
// hidden) and the video mode (3 colour, 7 monochrome).
struct Screen {
  std::uint16_t cells[kCells];
  std::uint8_t mode = 3;
  std::uint8_t cursor_row = 0, cursor_col = 0;
  Screen();  // blanks, light grey on black, cursor at the top left
};

// Two cells that look the same in the video mode: equal, or on a colour
// screen both blank (bytes 0, 32 and 255 have empty glyphs) on the same
// background, whatever their foreground and blink. (Monochrome blanks can
// be underlined.)
bool alike(std::uint16_t a, std::uint16_t b, std::uint8_t mode);

// As alike, for cell `i` of a screen whose cursor is on cell `cursor` (-1:
// hidden): the cursor is drawn in the foreground of the cell under it, so
// a blank there looks the same only with the same foreground.
bool alike_at(std::uint16_t a, std::uint16_t b, std::uint8_t mode, int i, int cursor);

// The cell the cursor is on, or -1 when it is hidden (off the screen).
int cursor_cell(std::uint8_t row, std::uint8_t col);

// Two screens that look the same: every cell alike (the one under the
// cursor with its foreground), the same cursor and mode.
bool looks_alike(const Screen& a, const Screen& b);

// Appends the message that takes a page from `before` to `after` to `out`:
// a delta when it is shorter than the full screen (and the mode is the
// same), else the full screen. A delta leaves out the cells that look
// alike (alike_at, the cursor's cell with its foreground): the page then
// shows `after`, though its copy of such a cell may keep the old
// attribute. An unchanged screen gives a delta of only its header. Returns
// the number of bytes appended.
std::size_t encode_frame(const Screen& before, const Screen& after, std::string& out);
// Appends the full-screen message of `s`.
void encode_full(const Screen& s, std::string& out);

// A screen held elsewhere (a back end's frame), read in place.
struct ScreenView {
  const std::uint16_t* cells;  // kCells cells, as in Screen
  std::uint8_t mode, cursor_row, cursor_col;
};
std::size_t encode_frame(const Screen& before, const ScreenView& after, std::string& out);
void encode_full(const ScreenView& s, std::string& out);

// The page's frames (zem-serve -> page): the changes as edits of the
// screen the page shows, shorter than a delta: cells copied from where they
// were on it (what moved), runs of characters or of attributes alone, runs
// down a column; characters typed at the cursor or rubbed out before it in
// two bytes and more, one typed character in one byte; and an edits message
// the page still keeps, by its place among them, in one byte.
inline constexpr std::uint8_t kEdits = 'E';   // edits of the screen before
inline constexpr std::uint8_t kTyped = 'C';   // characters typed at the cursor
inline constexpr std::uint8_t kRubbed = 'c';  // characters rubbed out before the cursor
// The edits messages a page keeps to be sent again by their place, the
// newest first: every one of at most kMaxKeptFrame bytes that came whole.
inline constexpr int kKeptFrames = 32;
inline constexpr std::size_t kMaxKeptFrame = 256;

// What a page shows and the frames it keeps. zem-serve holds one for each
// page, the page its own; a new connection starts both from this: the
// start screen (blanks, light grey on black, cursor at the top left) and
// nothing kept.
struct PageView {
  Screen screen;
  // The screen an edits message that changed more than 160 cells found
  // (what a window opened over it covers): later copies may come from it.
  std::uint16_t saved[kCells];
  std::string kept[kKeptFrames];  // newest first; empty: none
  int kept_count = 0;
  PageView();  // the start screen, saved too
};

// Appends the message that takes the page of `view` to `after` (a full
// screen when the mode changes or that is shorter) and makes `view` what
// the page holds then, whose screen may differ from `after` in cells that
// look alike. Returns the number of bytes appended.
std::size_t encode_page_frame(PageView& view, const Screen& after, std::string& out);

// What a page's deflate stream takes in first (see protocol.md), as it
// takes in what was typed: the texts zem itself draws on a program's
// screen (the option bar's, the status line's, the paging prompt), for the
// first frames to refer to.
inline constexpr std::string_view kStreamStart = "F1=Help  ALT=Select, ALT X=Exit   Press any key ";

// The characters a typed message carries (C, or one byte typed), else
// nothing: what a page's deflate stream takes in when the message itself
// goes undeflated (see protocol.md), so that later messages may refer to
// what was typed.
std::string_view typed_characters(std::string_view msg);

// ==== The page's packed stream ==================================================
// What zem-serve sends a page that asks for the "zem-pack" subprotocol
// (see protocol.md): every message of two bytes and more through one coder
// for the whole connection: matches against the last kPackWindow bytes
// (what came before and what was typed) and literals, every bit coded by a
// binary arithmetic coder whose probabilities adapt and carry over from
// one message to the next.
inline constexpr std::uint32_t kPackWindow = 1 << 13;
// The longest message a packed stream carries (the glyphs, 4147 bytes).
inline constexpr std::size_t kMaxPackedMessage = 4147;
// The most of a program's texts a stream starts with.
inline constexpr std::size_t kMaxTexts = 4096;

// What both ends of a packed stream hold besides the window: the model.
class PackModel {
 public:
  PackModel();

 protected:
  static constexpr int kStates = 12, kLenStates = 4, kLitBits = 3, kLitContexts = 1 << kLitBits;
  struct LenModel {
    std::uint16_t choice, choice2, low[8], mid[8], high[256];
  };
  std::uint32_t pos_ = 0;                 // bytes into the window so far
  std::uint32_t reps_[4] = {1, 1, 1, 1};  // the last match distances, the newest first
  int state_ = 0;                         // what the last tokens were
  std::uint16_t is_end_[kStates], is_match_[kStates], is_rep_[kStates], is_rep0_[kStates],
      is_rep0_long_[kStates], is_rep1_[kStates], is_rep2_[kStates];
  std::uint16_t literal_[kLitContexts][0x300];
  LenModel match_len_, rep_len_;
  std::uint16_t slot_[kLenStates][64];
  std::uint16_t special_[14][32];  // the low bits of distances of slots 4..13
  std::uint16_t align_[16];        // the 4 low bits of longer distances
};

// zem-serve's end.
class Packer : public PackModel {
 public:
  // The stream's start: kStreamStart, then the program's texts (at most
  // kMaxTexts bytes of them), in the window.
  explicit Packer(std::string_view texts = {});
  // Bytes into the window as the page takes them in, not sent: what was
  // typed, which goes as it is.
  void take_in(std::string_view bytes);
  // Appends what the page is sent for `msg` (of 1 to kMaxPackedMessage
  // bytes): at least 2 bytes.
  void pack(std::string_view msg, std::string& out);

 private:
  // A place in the message as the parse reaches it most cheaply.
  struct Node {
    std::uint32_t price;    // sixteenths of a bit from the message's start
    std::uint16_t from;     // where the token that reaches it starts
    std::uint16_t len;      // its length
    std::uint16_t dist;     // a new match's distance
    std::int8_t rep;        // -1 a literal or a new match, 0..3 a rep, 4 the short rep
    std::uint8_t state;     // the state after it
    std::uint16_t reps[4];  // the distances after it (at most kPackWindow)
  };
  void append(std::string_view bytes);
  std::uint32_t hash_at(std::uint32_t p) const;
  void insert_to(std::uint32_t end);  // the match finder learns positions before `end`
  std::vector<std::uint8_t> buf_;     // the window and the message being packed
  std::uint32_t buf_start_ = 0;       // the stream position of buf_[0]
  std::uint32_t inserted_ = 0;        // positions the match finder knows
  std::vector<std::uint32_t> head_;   // hash of 3 bytes -> the last position + 1
  std::vector<std::uint16_t> chain_;  // position -> distance to the one before of its hash
  std::vector<Node> nodes_;
};

// The page's end (zem-serve's tests use it).
class Unpacker : public PackModel {
 public:
  explicit Unpacker(std::string_view texts = {});  // the stream's start, as Packer's
  void take_in(std::string_view bytes);
  // Replaces `out` by the message `data` carries. False for anything
  // malformed (a match from before the stream or beyond the window, an
  // empty message or one too long): the stream is broken then.
  bool unpack(const std::uint8_t* data, std::size_t n, std::string& out);

 private:
  void put_byte(std::uint8_t b);
  std::uint8_t window_[kPackWindow];
};

// Whether a message to the page shows a frame: S, E, C, c, or one byte
// other than the bell.
bool is_page_frame(const std::uint8_t* data, std::size_t n);
// Applies a page's frame message (S, E, C, c, or one byte) to `view`, as
// the page does. False, with `view` unchanged, for anything else or
// anything malformed.
bool take_page_frame(const std::uint8_t* data, std::size_t n, PageView& view);

// Applies a full-screen, delta or page's frame message to `s`. False, with
// `s` unchanged, for anything else or anything malformed.
bool apply_frame(const std::uint8_t* data, std::size_t n, Screen& s);

// Why a session ended, in an end message.
enum class EndReason : std::uint8_t {
  Exited = 0,     // the program ended by itself; code = its exit status
  Signal = 1,     // the program was ended by a signal; code = its number
  Idle = 2,       // nobody typed for the idle limit
  Shutdown = 3,   // zem-serve is stopping
  NoStart = 4,    // the program could not be started
  Busy = 5,       // the session limit was reached
  TakenOver = 6,  // another page took the session (the program goes on)
};
void encode_end(EndReason why, std::uint8_t code, std::string& out);
bool decode_end(const std::uint8_t* data, std::size_t n, EndReason& why, std::uint8_t& code);

// ==== Input ====================================================================

struct InputEvent {
  enum Kind : std::uint8_t { Press, Release, Locks, ReleaseAll, Pointer } kind;
  std::uint8_t scan = 0;   // set 1 make code, 1..127 (0: a character of no key)
  bool extended = false;   // the E0 keys
  int cp437 = -1;          // Press: the byte the layout typed, or -1
  std::uint8_t locks = 0;  // Locks: shift-flag bits 4..6
  // Pointer: the cell under it (0-based; -1 and -1 off the screen), the
  // buttons held (bit 0 left, 1 right, 2 middle), the wheel's steps since
  // the last (positive: away from the user).
  int row = -1, col = -1;
  std::uint8_t buttons = 0;
  int wheel = 0;
};

// Events of one input message, at most one per byte.
struct InputBatch {
  InputEvent events[kMaxInputMessage];
  std::size_t count = 0;
};

// Decodes a message of one or more input events. False (and `out.count` 0)
// when any of it is malformed: nothing of a bad message is delivered.
bool decode_input(const std::uint8_t* data, std::size_t n, InputBatch& out);

void encode_press(std::uint8_t scan, bool extended, int cp437, std::string& out);
void encode_release(std::uint8_t scan, bool extended, std::string& out);
void encode_locks(std::uint8_t bits, std::string& out);
void encode_release_all(std::string& out);
// The pointer over cell (row, col), or off the screen when either is out
// of 0..24, 0..79; `wheel` is clamped to -128..127.
void encode_pointer(int row, int col, std::uint8_t buttons, int wheel, std::string& out);

}  // namespace zem::wire
