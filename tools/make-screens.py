#!/usr/bin/env python3
"""Draws the casino's prepared screens into data/:

  DRUVO1.ANS / DRUVO1.RIP   the main menu
  DRUVO2.ANS / DRUVO2.RIP   the game table backdrop
  QX02.ANS   / QX02.RIP     the casino-full screen
  MINS.RIP                  the instructions backdrop (MINS.ANS is kept
                            as it was written)

The ANSI screens are code page 437 text in the PC's 16 colours, at most 79
columns (a character in column 80 would wrap the door's own screen) and 22
rows (the door sends every line with a line end, so a 23rd row would scroll
its window). The RIP screens are RIPscrip drawings on 640 x 350. Each one
first sets every part of the drawing state it draws with (write mode, line
style, then colour, fill and font before their first use): a terminal
keeps them from the screen before, which may be a game's grin in thick
lines or another program's screen altogether. What a caller must read
stays above y 336, clear of the status line some RIP terminals keep over
the bottom 14 pixels.

Both table forms leave free the places the table pieces are drawn in: the
croupier, the message area, the two chip stacks and the dice rows.

  python3 tools/make-screens.py            # writes data/
  python3 tools/make-screens.py --preview DIR
                                           # also decodes the RIP files back
                                           # into PNG pictures and lists
"""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
DATA = os.path.join(ROOT, "data")

# ---------------------------------------------------------------------------
# ANSI screens

COLUMNS = 79
ROWS = 22
# PC colour order to the ANSI colour digit.
PC_TO_ANSI = "04261537"


def ansi_colour(fg, bg):
    """The colour sequence the door itself sends for (fg, bg)."""
    s = "\x1b[0"
    if bg >= 8:
        s += ";5"
    if fg >= 8:
        s += ";1"
    return s + ";3" + PC_TO_ANSI[fg & 7] + ";4" + PC_TO_ANSI[bg & 7] + "m"


class Canvas:
    """An 80 x 22 grid of (byte, fg, bg) cells, 1-based."""

    def __init__(self):
        self.cells = [[(0x20, 7, 0) for _ in range(COLUMNS + 1)] for _ in range(ROWS + 1)]

    def put(self, col, row, text, fg, bg):
        data = text.encode("cp437") if isinstance(text, str) else text
        for i, b in enumerate(data):
            c = col + i
            if 1 <= c <= COLUMNS and 1 <= row <= ROWS:
                self.cells[row][c] = (b, fg, bg)

    def fill(self, col0, row0, col1, row1, fg, bg, ch=" "):
        for r in range(row0, row1 + 1):
            self.put(col0, r, ch * (col1 - col0 + 1), fg, bg)

    def box(self, col0, row0, col1, row1, fg, bg, double=True):
        h, v, tl, tr, bl, br = ("═", "║", "╔", "╗", "╚", "╝") if double else \
                               ("─", "│", "┌", "┐", "└", "┘")
        self.put(col0, row0, tl + h * (col1 - col0 - 1) + tr, fg, bg)
        self.put(col0, row1, bl + h * (col1 - col0 - 1) + br, fg, bg)
        for r in range(row0 + 1, row1):
            self.put(col0, r, v, fg, bg)
            self.put(col1, r, v, fg, bg)

    def centre(self, row, text, fg, bg, col0=1, col1=COLUMNS):
        col = col0 + (col1 - col0 + 1 - len(text)) // 2
        self.put(col, row, text, fg, bg)

    def encode(self):
        """The file: a clear screen, then one line per row, each starting with
        its colour; trailing blank black cells are left out."""
        out = bytearray((ansi_colour(7, 0) + "\x1b[2J\x1b[1;1H").encode())
        for r in range(1, ROWS + 1):
            row = self.cells[r]
            last = COLUMNS
            while last >= 1 and row[last][0] == 0x20 and row[last][2] == 0:
                last -= 1
            current = None
            line = bytearray()
            for c in range(1, last + 1):
                b, fg, bg = row[c]
                if b == 0x20:
                    fg = current[0] if current else fg  # a blank needs only its background
                if current != (fg, bg):
                    line += ansi_colour(fg, bg).encode()
                    current = (fg, bg)
                line.append(b)
            if not line:
                line += ansi_colour(7, 0).encode()
            out += line
            out += b"\r\n"
        return bytes(out)


# A 5 x 6 pixel font for the title, drawn with half blocks (3 text rows).
FONT = {
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#..#.", "#...#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", ".###."],
    "S": [".####", "#....", ".###.", "....#", "....#", "####."],
    "C": [".####", "#....", "#....", "#....", "#....", ".####"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#"],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", "###"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "'": ["#", "#", ".", ".", ".", "."],
    " ": ["..", "..", "..", "..", "..", ".."],
}


def big_text(word):
    """Three text rows of half-block glyphs for the word."""
    rows = ["", "", ""]
    for i, ch in enumerate(word):
        glyph = FONT[ch]
        width = len(glyph[0])
        for tr in range(3):
            top, bottom = glyph[2 * tr], glyph[2 * tr + 1]
            for x in range(width):
                t, b = top[x] == "#", bottom[x] == "#"
                rows[tr] += "█" if t and b else "▀" if t else "▄" if b else " "
            if i != len(word) - 1:
                rows[tr] += " "
    return rows


def put_big(canvas, col, row, word, colours, bg):
    for i, line in enumerate(big_text(word)):
        canvas.put(col, row + i, line, colours[i], bg)


def chip_rack(canvas, top_row):
    """The bank rack right of the table: chips stand in columns 75 and 76,
    rows 1-21, which stay blank."""
    for r in range(top_row, 22):
        canvas.put(74, r, "▐", 8, 0)
        canvas.put(77, r, "▌", 8, 0)
    canvas.put(74, 22, "▀▀▀▀", 8, 0)


def draw_menu():
    c = Canvas()
    # The sign: a red board in a gold double frame, the name in gold.
    c.fill(3, 1, 71, 9, 6, 0, " ")
    c.box(3, 1, 71, 9, 14, 4)
    c.fill(4, 2, 70, 8, 15, 4)
    put_big(c, 18, 2, "DRUVO'S", [15, 14, 14], 4)
    put_big(c, 20, 5, "CASINO", [14, 14, 6], 4)
    # Dice at both ends of the sign.
    for col, face in ((7, 5), (63, 6)):
        c.put(col, 3, " O O " if face == 5 else " OOO ", 0, 7)
        c.put(col, 4, "  O  " if face == 5 else "     ", 0, 7)
        c.put(col, 5, " O O " if face == 5 else " OOO ", 0, 7)
        c.put(col, 6, "▀▀▀▀▀", 8, 4)
    c.centre(8, " ■ Dice Games since 1993 ■ ", 14, 4, 4, 70)
    # The choices: [K]ey in white, the rest in yellow, on the brown cloth of
    # the table's own prompts.
    c.fill(4, 11, 70, 19, 14, 6)
    c.box(4, 11, 70, 19, 14, 6, double=False)
    c.centre(11, " Pick a table ", 15, 6, 4, 70)
    choices = [
        (7, 13, "B", "andit", "three reels"),
        (7, 14, "C", "raps", "come-out & point"),
        (7, 15, "H", "ighroller", "dice duel"),
        (7, 16, "I", "nstructions", "how to play"),
        (40, 13, "S", "tud Poker", "five dice"),
        (40, 14, "R", "oulette", "pick a face"),
        (40, 15, "T", "wenty-One", "beat the bank"),
        (40, 16, "L", "eave", "cash in & go"),
    ]
    for col, row, key, rest, note in choices:
        c.put(col, row, "[", 15, 6)
        c.put(col + 1, row, key, 15, 6)
        c.put(col + 2, row, "]", 15, 6)
        c.put(col + 3, row, rest, 14, 6)
        c.put(col + 15, row, note, 7, 6)
    c.centre(18, "Press the letter of your choice", 7, 6, 4, 70)
    # The felt under the sign, with the house rules.
    c.centre(21, "Play money only · New players get $1000 · Broke? We stake you again", 2, 0, 1, 72)
    chip_rack(c, 1)
    c.put(74, 22, "BANK", 6, 0)
    return c


def draw_table():
    c = Canvas()
    # The croupier's booth: a wooden panel with a dark alcove for the
    # croupier (columns 8-12, rows 2-5 stay blank: the face is drawn there)
    # and the message board (columns 30-62, rows 3-5, blank brown).
    c.fill(2, 1, 72, 6, 6, 6)
    c.put(2, 1, "▄" * 71, 4, 0)
    c.fill(6, 2, 14, 6, 7, 0)
    c.put(6, 2, "▐", 6, 0)
    c.put(14, 2, "▌", 6, 0)
    c.fill(8, 3, 12, 5, 7, 6)  # the face's own cloth
    c.put(7, 6, "▄▄", 15, 0)
    c.put(9, 6, "▐", 15, 4)
    c.put(10, 6, "■", 12, 0)
    c.put(11, 6, "▌", 15, 4)
    c.put(12, 6, "▄▄", 15, 0)
    c.put(16, 3, "Your", 14, 6)
    c.put(16, 4, "dealer", 14, 6)
    c.put(16, 5, "tonight", 14, 6)
    c.box(28, 2, 64, 6, 14, 6)
    c.fill(29, 3, 63, 5, 15, 6)
    c.put(66, 3, "DRUVO", 15, 6)
    c.put(66, 4, "  'S", 15, 6)
    c.put(66, 5, "■■■■■", 14, 6)
    # The felt: green cloth inside a brown rail.
    c.put(2, 7, "▄" * 71, 6, 0)
    for r in range(8, 21):
        c.put(2, r, "█", 6, 0)
        c.put(72, r, "█", 6, 0)
        c.fill(3, r, 71, r, 10, 2)
    c.put(2, 21, "▀" * 71, 6, 0)
    # Markings on the felt, outside the dice rows and columns.
    c.put(58, 10, "┌──────────┐", 10, 2)
    c.put(58, 11, "│  DICE    │", 10, 2)
    c.put(58, 12, "│   PAY    │", 10, 2)
    c.put(58, 13, "│  THE     │", 10, 2)
    c.put(58, 14, "│  HOUSE   │", 10, 2)
    c.put(58, 15, "│  RULES   │", 10, 2)
    c.put(58, 16, "└──────────┘", 10, 2)
    c.centre(19, "·  D R U V O ' S   C A S I N O  ·",
             10, 2, 3, 71)
    chip_rack(c, 1)
    c.put(74, 22, "BANK", 6, 0)
    return c


def draw_full():
    c = Canvas()
    c.fill(10, 4, 70, 18, 15, 4)
    c.box(10, 4, 70, 18, 14, 4)
    c.centre(6, "D R U V O ' S   C A S I N O", 14, 4, 11, 69)
    c.centre(7, "═" * 27, 6, 4, 11, 69)
    c.centre(9, "Sorry, the casino is full!", 15, 4, 11, 69)
    c.centre(11, "Every one of our 100 places is taken,", 7, 4, 11, 69)
    c.centre(12, "so there is no free place for a new player.", 7, 4, 11, 69)
    c.centre(13, "Please come back another time.", 7, 4, 11, 69)
    c.centre(16, "Press the SPACE BAR to leave", 14, 4, 11, 69)
    for col in (14, 62):
        c.put(col, 13, " O O ", 0, 7)
        c.put(col, 14, "  O  ", 0, 7)
        c.put(col, 15, " O O ", 0, 7)
    return c


# ---------------------------------------------------------------------------
# RIP screens

DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def meganum(value, width):
    text = ""
    while True:
        text = DIGITS[value % 36] + text
        value //= 36
        if value < 36:
            break
    text = DIGITS[value] + text
    return text.rjust(width, "0")


def m(*values):
    return "".join(meganum(v, 2) for v in values)


def colour(c):
    return "!|c" + m(c)


def fill_style(pattern, c):
    return "!|S" + m(pattern, c)


def bar(x0, y0, x1, y1):
    return "!|B" + m(x0, y0, x1, y1)


def rectangle(x0, y0, x1, y1):
    return "!|R" + m(x0, y0, x1, y1)


def line(x0, y0, x1, y1):
    return "!|L" + m(x0, y0, x1, y1)


def filled_oval(x, y, rx, ry):
    return "!|o" + m(x, y, rx, ry)


def line_style(style, pattern, thick):
    return "!|=" + m(style) + meganum(pattern, 4) + m(thick)


def font_style(font, direction, size):
    return "!|Y" + m(font, direction, size) + "00"


def write_mode(mode):
    return "!|W" + m(mode)


def text_argument(text):
    """A text as a RIP text argument carries it: "!", "|" and a backslash
    each with a backslash before it."""
    return "".join("\\" + c if c in "!|\\" else c for c in text)


def text_xy(x, y, text):
    return "!|@" + m(x, y) + text_argument(text) + "|#"


def screen_start():
    """The first commands of every screen: the windows reset and cleared,
    then the write mode and the line style that no later command of ours
    changes (a filled oval's outline takes the line's thickness)."""
    return ["!|*", "!|e", "!|E", write_mode(0), line_style(0, 0, 1)]


def button_style(width):
    # The casino's bevelled brown button, as the table's own buttons.
    return "!|1B" + m(width, 20, 2) + meganum(10026, 4) + m(3, 15, 0, 14, 8, 6, 0, 2, 14, 1) + "000000"


def button(x, y, label, key):
    return "!|1U" + m(x, y) + "0000" + m(ord(key)) + "00<>" + text_argument(label) + "<>" + \
        text_argument(key) + "|#"


def bevel_frame(x0, y0, x1, y1, light, dark):
    """A frame lit from the top left: light top and left, dark bottom and
    right, each side one unbroken pixel-wide bar. Bars lie flat like every
    other background, so a frame may run behind the places the table
    pieces are drawn over (the chips' column)."""
    return [fill_style(1, light), bar(x0, y0, x1, y0), bar(x0, y0, x0, y1), fill_style(1, dark),
            bar(x0, y1, x1, y1), bar(x1, y0, x1, y1)]


# The default bitmap font is the one font whose letters have a known width
# in every RIPscrip terminal (8 pixels a letter at size 1, times the size),
# so texts that must stand centred are written in it.
def bitmap_text_width(text, size):
    return 8 * size * len(text)


def centred_text(x0, x1, y, text, size):
    """Font style and text for a text centred between x0 and x1 in the
    default bitmap font at the size."""
    x = (x0 + x1 + 1 - bitmap_text_width(text, size)) // 2
    return [font_style(0, 0, size), text_xy(x, y, text)]


def rip_table():
    out = screen_start()
    # The croupier's booth, right across the top, in brown wood.
    out += [fill_style(1, 6), bar(0, 0, 639, 104)]
    # A red stripe three pixels high right across the top.
    out += [fill_style(1, 4), bar(0, 1, 639, 3)]
    # The croupier's alcove, dark blue behind the face at (50, 50).
    out += [fill_style(1, 1), bar(14, 8, 86, 100)]
    out += bevel_frame(12, 6, 88, 102, 14, 8)
    # The message board: brown, as the message area is cleared, in a gold
    # bevelled frame.
    out += [fill_style(1, 6), bar(165, 25, 600, 94)]
    out += bevel_frame(160, 20, 605, 99, 14, 8)
    out += bevel_frame(158, 18, 607, 101, 8, 14)
    out += [colour(14), font_style(2, 0, 4), text_xy(96, 30, "Your"), text_xy(96, 50, "dealer"),
            text_xy(96, 70, "tonight")]
    # The table: one wooden rail from x 4 to 635, wider than the message
    # board above it, holding the felt and, on the right, the bank rack.
    # The felt: green cloth inside the rail with rounded corners.
    out += [fill_style(1, 6), bar(4, 110, 635, 346)]
    for x, y in ((16, 122), (544, 122), (16, 334), (544, 334)):
        out += [colour(6), filled_oval(x, y, 12, 12)]
    out += [fill_style(1, 2), bar(12, 118, 548, 338)]
    out += [colour(10), rectangle(20, 126, 540, 330)]
    # Markings on the felt, right of the dice and below them.
    out += [colour(10), rectangle(450, 150, 530, 250), font_style(2, 0, 4),
            text_xy(470, 165, "DICE"), text_xy(475, 185, "PAY"), text_xy(470, 205, "THE"),
            text_xy(462, 225, "HOUSE")]
    out += [colour(10), font_style(1, 0, 1), text_xy(150, 300, "Druvo's Casino")]
    # The bank rack, a slot cut through the rail: the chips stand at x
    # 566-584 from the bottom up. The rail's end right of it is labelled.
    out += [fill_style(1, 0), bar(560, 106, 590, 349)]
    out += [colour(8), line(559, 106, 559, 349), line(591, 106, 591, 349)]
    out += [colour(14), font_style(2, 1, 4), text_xy(606, 200, "BANK")]
    out += [colour(15), font_style(0, 0, 1)]
    return out


def rip_menu():
    out = screen_start()
    out += [fill_style(1, 1), bar(0, 0, 639, 349)]
    # The sign.
    out += [fill_style(1, 4), bar(40, 10, 548, 110)]
    out += bevel_frame(36, 6, 552, 114, 14, 6)
    out += bevel_frame(38, 8, 550, 112, 6, 14)
    out += [colour(0), font_style(1, 0, 4), text_xy(143, 23, "Druvo's Casino")]
    out += [colour(14), text_xy(140, 20, "Druvo's Casino")]
    out += [colour(15), font_style(2, 0, 4), text_xy(205, 88, "Dice Games since 1993")]
    # Two dice on the sign.
    for x, pips in ((60, ((70, 30), (90, 50), (70, 50), (90, 30))), (488, ((498, 30), (508, 30), (518, 30), (498, 50), (508, 50), (518, 50)))):
        out += [fill_style(1, 15), bar(x, 20, x + 40, 60), colour(0), fill_style(1, 8)]
        out += [filled_oval(px, py, 3, 3) for px, py in pips]
    # The choices as buttons that send the menu's keys, on a green board
    # that ends where the house rules' line begins.
    out += [fill_style(1, 2), bar(40, 130, 548, 306)]
    out += bevel_frame(36, 126, 552, 310, 10, 8)
    out += [colour(15), font_style(2, 0, 4), text_xy(170, 140, "Click a table or press its key")]
    choices = [("Bandit", "B", "three reels"), ("Craps", "C", "come-out & point"),
               ("Highroller", "H", "dice duel"), ("Instructions", "I", "how to play"),
               ("Stud Poker", "S", "five dice"), ("Roulette", "R", "pick a face"),
               ("Twenty-One", "T", "beat the dealer"), ("Leave", "L", "cash in & go")]
    # The buttons take their labels in the font in force: every one is
    # drawn in the bitmap font at size 1, and the buttons are wide enough
    # for the longest label with room for the bevel and the chiselled edge.
    width = 116
    out += [button_style(width)]
    for i, (label, key, note) in enumerate(choices):
        x = 46 if i < 4 else 298
        y = 170 + 35 * (i % 4)
        out += [font_style(0, 0, 1), button(x, y, label, key)]
        out += [colour(14), text_xy(x + width + 4, y + 6, note)]
    out += [colour(10), font_style(2, 0, 4),
            text_xy(60, 316, "Play money only - new players get $1000")]
    # The bank rack for the chips (x 566-584).
    out += [fill_style(1, 0), bar(560, 0, 590, 349)]
    out += [colour(8), line(559, 0, 559, 349), line(591, 0, 591, 349)]
    out += [colour(6), font_style(2, 1, 4), text_xy(600, 200, "BANK")]
    out += [colour(15), font_style(0, 0, 1)]
    return out


def rip_full():
    out = screen_start()
    # The notice: a red board from x 100 to 540, every text centred on it.
    left, right = 100, 540
    out += [fill_style(1, 4), bar(left, 60, right, 290)]
    out += bevel_frame(96, 56, 544, 294, 14, 6)
    out += [colour(14)] + centred_text(left, right, 76, "Druvo's Casino", 3)
    out += [colour(15)] + centred_text(left, right, 128, "Sorry, the casino is full!", 2)
    out += [colour(7)] + centred_text(left, right, 170, "Every one of our 100 places is taken,", 1)
    out += centred_text(left, right, 185, "so there is no free place for a new player.", 1)
    out += centred_text(left, right, 200, "Please come back another time.", 1)
    out += [colour(14)] + centred_text(left, right, 232, "Press the SPACE BAR to leave", 1)
    width = 100
    x = (left + right + 1 - width) // 2
    out += [button_style(width), font_style(0, 0, 1),
            "!|1U" + m(x, 255) + "0000" + m(32) + "00<>Leave<> |#"]
    out += [colour(15), font_style(0, 0, 1)]
    return out


def rip_instructions():
    """The reader's backdrop: a text window of 21 rows for the page, a
    framed brown strip under it with the title, a hint and the reader's
    four buttons."""
    out = ["!|*", "!|w0000270K00", "!|e", write_mode(0)]
    out += [fill_style(1, 6), bar(0, 180, 639, 349)]
    out += [colour(14), line_style(0, 0, 1), rectangle(4, 184, 635, 345)]
    out += [colour(15), font_style(1, 0, 2), text_xy(20, 200, "Druvo's Casino - Instructions")]
    out += [colour(14), font_style(2, 0, 4),
            text_xy(20, 245, "Space or . shows more of the page; N and P turn the pages.")]
    out += [button_style(100)]
    for x, label, key in ((40, "More", "."), (190, "Next page", "N"), (340, "Prev page", "P"),
                          (490, "Quit", "Q")):
        out.append(button(x, 300, label, key))
    return out


def rip_file(commands):
    return ("\r\n".join(commands) + "\r\n").encode("cp437")


# ---------------------------------------------------------------------------
# Preview: decodes the RIP commands back and paints them, so a drawing can
# be looked at without a RIPscrip terminal.

PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def unmega(s):
    v = 0
    for ch in s:
        v = v * 36 + DIGITS.index(ch)
    return v


def text_shown(argument):
    """A text argument as the terminal shows it: each backslash gone from
    before the character it escapes."""
    out, i = "", 0
    while i < len(argument):
        if argument[i] == "\\" and i + 1 < len(argument):
            i += 1
        out += argument[i]
        i += 1
    return out


def preview(commands, path):
    w, h = 640, 350
    img = [[0] * w for _ in range(h)]
    state = {"colour": 15, "fill": 15, "bw": 100, "font": (0, 0, 1)}
    listing = []

    def px(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            img[y][x] = c

    def hline(x0, x1, y, c):
        for x in range(max(0, x0), min(w - 1, x1) + 1):
            px(x, y, c)

    def draw_line(x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            px(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def text(x, y, s, font, c):
        # Letters as small blocks of about the font's size: enough to see
        # where a text lies and how far it reaches.
        name, direction, size = font
        cw = {0: 8 * size, 1: 5 * size + 2, 2: 2 * size + 1}.get(name, 8)
        ch = {0: 8 * size, 1: 8 * size, 2: 3 * size}.get(name, 8)
        for i, letter in enumerate(s):
            if letter == " ":
                continue
            lx, ly = (x + i * cw, y) if direction == 0 else (x, y - (i + 1) * cw)
            bw, bh = (cw, ch) if direction == 0 else (ch, cw)
            for yy in range(ly + 1, ly + bh - 1):
                if (yy - ly) % 3:
                    hline(lx + 1, lx + bw - 2, yy, c)

    for cmd in commands:
        for part in cmd.split("|")[1:]:
            if part in ("*", "e", "E", "#", ""):
                continue
            op, args = part[0], part[1:]
            if op == "1":
                op, args = part[:2], part[2:]
            nums = []
            if op in ("c", "S", "B", "o", "R", "L", "Y"):
                nums = [unmega(args[i:i + 2]) for i in range(0, len(args) - len(args) % 2, 2)]
            if op == "c":
                state["colour"] = nums[0]
            elif op == "S":
                state["fill"] = nums[1]
            elif op == "B":
                x0, y0, x1, y1 = nums[:4]
                for y in range(y0, y1 + 1):
                    hline(x0, x1, y, state["fill"])
            elif op == "o":
                x, y, rx, ry = nums[:4]
                for yy in range(-ry, ry + 1):
                    half = int(rx * (1 - (yy / ry) ** 2) ** 0.5) if ry else rx
                    hline(x - half, x + half, y + yy, state["fill"])
            elif op == "R":
                x0, y0, x1, y1 = nums[:4]
                for a, b, cc, d in ((x0, y0, x1, y0), (x0, y1, x1, y1), (x0, y0, x0, y1),
                                    (x1, y0, x1, y1)):
                    draw_line(a, b, cc, d, state["colour"])
            elif op == "L":
                draw_line(*nums[:4], state["colour"])
            elif op == "Y":
                state["font"] = (nums[0], nums[1], nums[2])
            elif op == "@":
                x, y = unmega(args[0:2]), unmega(args[2:4])
                s = text_shown(args[4:])
                listing.append(f"text ({x},{y}) font {state['font']}: {s}")
                text(x, y, s, state["font"], state["colour"])
            elif op == "1B":
                state["bw"] = unmega(args[0:2])
            elif op == "1U":
                x, y = unmega(args[0:2]), unmega(args[2:4])
                label = text_shown(args.split("<>")[1])
                sends = args.split("<>")[2]
                bw = state["bw"]
                # The chiselled edge runs about 4 pixels inside the button;
                # the label, in the font in force, must fit within it.
                inner = bw - 2 * 4
                font = state["font"]
                width = 8 * font[2] * len(label) if font[0] == 0 else None
                fits = "" if width is None else f", label {width} of {inner} px" + \
                    ("" if width <= inner else " TOO WIDE")
                listing.append(f"button ({x},{y}) {label!r} sends {sends!r} font {font}{fits}")
                for yy in range(y, y + 20):
                    hline(x, x + bw - 1, yy, 6)
                draw_line(x, y, x + bw - 1, y, 14)
                draw_line(x, y + 19, x + bw - 1, y + 19, 8)
                for a, b, cc, d in ((x + 4, y + 4, x + bw - 5, y + 4), (x + 4, y + 15, x + bw - 5, y + 15),
                                    (x + 4, y + 4, x + 4, y + 15), (x + bw - 5, y + 4, x + bw - 5, y + 15)):
                    draw_line(a, b, cc, d, 14)
                lw = len(label) * {0: 8 * font[2], 1: 5 * font[2] + 2, 2: 2 * font[2] + 1}.get(font[0], 8)
                text(x + (bw - lw) // 2, y + 6, label, font, 15)
    raw = b"".join(b"\x00" + bytes(v for c in row for v in PALETTE[c]) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    return listing


def write_png(path, img):
    h, w = len(img), len(img[0])
    raw = b"".join(b"\x00" + bytes(v for c in row for v in PALETTE[c]) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview_ansi(data, path):
    """Plays the ANSI file on an 80 x 25 screen of 8 x 14 cells: colours as
    they are, block characters as their blocks, other glyphs as a mark."""
    cols, rows = 80, 25
    cells = [[(0x20, 7, 0)] * (cols + 1) for _ in range(rows + 1)]
    row, col, fg, bg = 1, 1, 7, 0
    i = 0
    while i < len(data):
        b = data[i]
        i += 1
        if b == 27 and i < len(data) and data[i] == ord("["):
            j = i + 1
            while chr(data[j]) in "0123456789;":
                j += 1
            params, final = data[i + 1:j].decode(), chr(data[j])
            i = j + 1
            nums = [int(x) if x else 0 for x in params.split(";")]
            if final == "m":
                for n in nums:
                    if n == 0:
                        fg, bg = 7, 0
                    elif n == 1:
                        fg |= 8
                    elif 30 <= n <= 37:
                        fg = (fg & 8) | PC_TO_ANSI.index(str(n - 30))
                    elif 40 <= n <= 47:
                        bg = PC_TO_ANSI.index(str(n - 40))
            elif final == "J":
                cells = [[(0x20, 7, 0)] * (cols + 1) for _ in range(rows + 1)]
                row, col = 1, 1
            elif final == "H":
                row, col = (nums + [1, 1])[0] or 1, (nums + [1, 1])[1] or 1
            continue
        if b == 13:
            col = 1
        elif b == 10:
            row += 1
        else:
            if col > cols:
                col, row = 1, row + 1
            if row <= rows:
                cells[row][col] = (b, fg, bg)
            col += 1
        if row > 23:
            raise SystemExit(path + ": the file scrolls the door's window")
    img = [[0] * (cols * 8) for _ in range(rows * 14)]
    for r in range(1, rows + 1):
        for c in range(1, cols + 1):
            ch, f, bk = cells[r][c]
            for y in range(14):
                for x in range(8):
                    ink = {0xDB: True, 0xDF: y < 7, 0xDC: y >= 7, 0xDD: x < 4, 0xDE: x >= 4,
                           0x20: False}.get(ch, 3 <= y <= 10 and 2 <= x <= 5 and (x + y) % 2 == 0)
                    img[(r - 1) * 14 + y][(c - 1) * 8 + x] = f if ink else bk & 7
    write_png(path, img)


def main():
    os.makedirs(DATA, exist_ok=True)
    screens = {
        "DRUVO1.ANS": draw_menu().encode(),
        "DRUVO2.ANS": draw_table().encode(),
        "QX02.ANS": draw_full().encode(),
    }
    rips = {"DRUVO1.RIP": rip_menu(), "DRUVO2.RIP": rip_table(), "QX02.RIP": rip_full(),
            "MINS.RIP": rip_instructions()}
    for name, commands in rips.items():
        screens[name] = rip_file(commands)
    for name, data in screens.items():
        with open(os.path.join(DATA, name), "wb") as f:
            f.write(data)
    if len(sys.argv) > 2 and sys.argv[1] == "--preview":
        out = sys.argv[2]
        os.makedirs(out, exist_ok=True)
        for name, commands in rips.items():
            listing = preview(commands, os.path.join(out, name + ".png"))
            ansi = name.replace(".RIP", ".ANS")
            if ansi in screens:
                preview_ansi(screens[ansi], os.path.join(out, ansi + ".png"))
            print(name)
            for entry in listing:
                print("  " + entry)


if __name__ == "__main__":
    main()
