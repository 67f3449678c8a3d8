#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target, fuzz/corpus/<target>/, a few cases each: a
# well-formed connection or stream and its plainly malformed neighbours.
#
# The targets read their input as libFuzzer's FuzzedDataProvider does: byte blocks (records,
# format blocks, chunks) from the front, and every choice and number from the back, last byte
# first. A seed is therefore written as its front blocks and its choices in the order the target
# makes them; `put` reverses the choices onto the end. A choice among n values is one byte
# (value = byte % n) while n <= 256; `i32` is a 32-bit number as ConsumeIntegral<int> reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf fuzz/corpus/*_fuzzer

front=""    # hex of the front blocks
choices=()  # hex bytes in the order the target takes them

le16() { printf '%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) \
           $((($1 >> 24) & 255)); }
zeros() { printf '%0*d' $(($1 * 2)) 0; }
block() { front+="$*"; front="${front// /}"; }
pick() { for b in "$@"; do choices+=("$(printf '%02x' "$b")"); done; }
# A 32-bit number: the first byte taken is its top byte, offset from INT_MIN.
i32() { local u=$((($1 + 2147483648) & 0xffffffff));
        pick $((u >> 24)) $(((u >> 16) & 255)) $(((u >> 8) & 255)) $((u & 255)); }
# An unsigned 32-bit number, and a signed 64-bit one (offset from its minimum).
u32() { pick $((($1 >> 24) & 255)) $((($1 >> 16) & 255)) $((($1 >> 8) & 255)) $(($1 & 255)); }
i64() { local hi=$((($1 >> 32) ^ 0x80000000)) lo=$(($1 & 0xffffffff)); u32 $hi; u32 $lo; }
# A count below 513 (a format block's length): two bytes, high first.
len() { pick $(($1 >> 8)) $(($1 & 255)); }
put() {
  local dir="fuzz/corpus/$1" tail="" i
  mkdir -p "$dir"
  for ((i = ${#choices[@]} - 1; i >= 0; i--)); do tail+="${choices[i]}"; done
  printf '%s' "$front$tail" | xxd -r -p >"$dir/$2"
  front=""
  choices=()
}

# Records and headers.
pcm() { block "$(le16 1)$(le16 "$2")$(le32 "$1")$(le32 $(($1 * $2 * $3 / 8)))" \
              "$(le16 $(($2 * $3 / 8)))$(le16 "$3")$(le16 0)"; }
# StreamVideoInfo: width, height, aspect x, y, frames per second as the hex of a double.
video() { block "$(zeros 4)$(le32 "$1")$(le32 "$2")$(zeros 4)$(le32 "$3")$(le32 "$4")$5" \
                "$(zeros 16)"; }
fps25=0000000000003940
fps2997=e17a14ae47f93d40
bitmap() { block "$(le32 40)$(le32 "$1")$(le32 "$2")$(le16 1)$(le16 32)$(zeros 28)"; }
vih() { block "$(zeros 48)"; bitmap "$@"; }   # VIDEOINFOHEADER, 88 bytes
vih2() { block "$(zeros 72)"; bitmap "$@"; }  # VIDEOINFOHEADER2, 112 bytes

# A proposal's choices: major (0 audio, 1 video), subtype (0 PCM, 1 YV12, 2 YUY2, 3 RGB24,
# 4 RGB32), format type (0 WaveFormatEx, 1 VideoInfo, 2 VideoInfo2, 3 None), two flags, the
# sample size, the block's length and how the type describes it (0 truthfully, 3 with no length).
proposal() { pick "$1" "$2" "$3" 1 0; u32 0; len "$4"; pick "$5"; }
# A downstream pin that takes the connection: input direction, the memory transport, success,
# no requirements, its own allocator granting what was asked, then NotifyAllocator's success.
accepting_peer() { pick 7 7 1 1 2 1 0 0 0 0 1; }
# One IQuenVantrel call (CallControl): whether an out pointer is given, two small arguments
# (-3 to 5), then the method's number in slot order from SetBuildMode (0), SetSource left out.
control() { pick "${4:-1}" 1 $(($2 + 3)) 1 $(($3 + 3)) "$1"; }

# ---- video_format: the stream's block, a proposal, then the copy into a buffer
video 720 576 16 9 $fps25; vih2 1024 -576
proposal 1 4 2 112 0; pick 4 0 1 1
put video_format_fuzzer pal-wide-top-down-rgb32

video 640 480 0 0 $fps2997; vih 320 480
proposal 1 1 1 88 0; pick 1 0 1 0; i32 4
put video_format_fuzzer ntsc-short-rows-tiny-buffer

video 720 576 16 9 0000000000000000; vih2 720 576
proposal 1 4 2 112 3; pick 4 0 1 1
put video_format_fuzzer zero-rate-block-without-length

# ---- media_type: the pin (0 audio: mode, format), then proposals and connections
pick 0 2; pcm 48000 2 16
pick 0; proposal 0 0 0 0 0
pick 2; proposal 0 0 0 0 0; accepting_peer
put media_type_fuzzer audio-accept-then-connect

pick 0 2; pcm 44100 2 16
pick 0; vih2 640 480; proposal 1 4 2 112 0
pick 2; proposal 0 0 0 18 2
put media_type_fuzzer audio-video-proposal-and-block-without-memory

pick 1 2 1
pick 3; proposal 0 0 0 0 0; pick 0; accepting_peer
put media_type_fuzzer track-connect-by-offers

# ---- allocator: the pin, its own buffer request, the connection, then chunks to deliver
# (each: its bytes, start and stop, then the buffer: a sample of that size, set up to deliver)
chunk() { block "$(zeros "$1")"; len "$1"; i64 0; i64 2000000; pick 2 2; i32 "$2"; pick 7 1 1 0; }
pick 0 2; pcm 48000 2 16
pick 1 0 3; i32 1000
pick 0; accepting_peer
chunk 64 64; chunk 64 32
put allocator_fuzzer audio-deliver-then-short-sample

pick 0 2; pcm 22050 1 8
pick 1 0 0 0 0
pick 0 7 7 1 1 2 1 1; i32 0; pick 3; i32 0; pick 0 0 1
chunk 200 100
put allocator_fuzzer audio-no-buffers-granted-then-oversized-chunk

pick 0 2; block "$(le16 1)$(le16 2)$(le32 48000)$(le32 0x80000000)$(le16 4)$(le16 16)$(le16 0)"
pick 1 0 0 0 0
put allocator_fuzzer audio-byte-rate-beyond-a-buffer

# ---- host_records: settings, then the host's answers to the roster, then the pins' connections
audio_record() { block "$(le32 0)$(zeros 132)"; pcm "$@"; block "$(zeros 30)"; }
video_record() { block "$(le32 1)$(zeros 132)"; video "$@"; }
pick 0 0
pick 1 1 4 0
pick 1; audio_record 48000 2 16; pick 0
pick 1; video_record 720 576 16 9 $fps25; pick 1
pick 1; i32 10000
pick 0; accepting_peer; pick 0; accepting_peer
pick 1 1 1 1 1 0
put host_records_fuzzer playback-audio-and-video

pick 2; control 0 0 0; pick 0 0; i32 5000; pick 1 3 8
pick 1 1 5 1
pick 1; audio_record 44100 2 16; pick 0; pick 1
pick 1; video_record 0 0 0 0 0000000000000000; pick 1; pick 0
pick 1; i32 10000
put host_records_fuzzer export-with-limit-and-selection

pick 1; control 0 2 0
pick 1; pick 1 1 4
pick 2 1 1 7; pick 1 1 0
put host_records_fuzzer track-collection-items

# ---- control: any sequence of the host's and the graph's calls
pick 0; pick 1 1 3 0; pick 1; audio_record 48000 2 16; pick 0; pick 1; i32 10000
pick 2; i64 50000000; i64 0; u32 1; u32 0; pick 1 0
pick 1; control 3 0 0
put control_fuzzer bind-then-seek-and-progress

pick 1; control 10 1 1 0; pick 1; control 3 0 0; pick 1; control 7 0 0
put control_fuzzer two-pass-progress-without-source

pick 3 1 0 1 1; i64 12345; pick 1
pick 4 0; u32 0x37; pick 3 1
put control_fuzzer time-formats-and-capabilities

# ---- frame_records: the video pin (0 playback, 1 preview, 2 force-sync, 3 export, 4 two-pass)
# on a 64 x 48 stream at 25 fps (its time limit: -1 + the byte), its connection, then runs of its
# worker: what changes while it is stopped (7 nothing, 0 a seek, 2 export-source mode, 3 a
# lateness message), the iterations (1 + the byte), and per iteration the host's answers: the
# optional face where the pin asks for one, the fetch, the sample, the frame record, Resize,
# SetPixelFormat and Convert where the pin calls them, CopyTo, then Receive.
frame_pin() { pick "$1" 1; video 64 48 0 0 $fps25; pick 1 63 47 0 "${2:-0}" 0 2; }
# The first offered type (YV12), or the third (RGB32) after two refusals.
yv12_peer() { pick 0; accepting_peer; }
rgb32_peer() { pick 0 7 7 0 2 7 7 0 2; accepting_peer; }
# A frame at the size asked in a pixel format (0 RGB24, 1 RGB32, 2 YV12, 3 YUY2), or at 32 x 24.
frame_as_asked() { pick 7 2 2 1 "$1" 1; }
frame_32x24() { pick 7 0 34 0 26 1 "$1" 1; }
# A sample of cb bytes (three bytes, offset by 16) set up to deliver.
sample() { local u=$(($1 + 16)); pick 2 7 $((u >> 16)) $(((u >> 8) & 255)) $((u & 255)) 1 1 0; }
info_ok() { pick 1 0; }
copied() { pick 1 1; }
failed() { pick 0 2; }  # E_FAIL
pal=15360  # the 5 x W x H bytes the pin asks for

frame_pin 0; rgb32_peer
pick 7 1; frame_as_asked 1; sample $pal; info_ok; copied; frame_as_asked 1; sample $pal; info_ok
copied
pick 7 0; frame_as_asked 1; sample 12288; info_ok; copied
put frame_records_fuzzer playback-rgb32-frames-as-asked

frame_pin 1; yv12_peer
pick 7 0; pick 1; frame_32x24 0; sample $pal; info_ok; pick 1 1; copied
put frame_records_fuzzer preview-time-exact-frame-of-another-size-and-format

frame_pin 3; yv12_peer
pick 7 1; pick 1; frame_32x24 0; sample $pal; info_ok; failed
pick 1; frame_as_asked 0; sample $pal; info_ok; pick 1 1; copied
put frame_records_fuzzer export-resize-refused-then-converted

frame_pin 3; rgb32_peer
pick 0 0; i64 9223372036854775806; pick 0; pick 0; frame_as_asked 1; sample $pal; info_ok; copied
pick 2 1; pick 1
pick 1; frame_as_asked 1; i64 0; pick 1 6 26 128; sample $pal; info_ok; copied
pick 1; frame_as_asked 1; i64 400000; pick 1 6 26 128; sample $pal; info_ok; copied
put frame_records_fuzzer export-queue-times-after-a-seek-to-the-end

frame_pin 2; rgb32_peer
pick 3; i64 9223372036854775807; pick 1; frame_as_asked 1; sample $pal; info_ok; copied; pick 0
put frame_records_fuzzer force-sync-lateness-to-the-end-of-time

frame_pin 4 101; yv12_peer
pick 7 3; pick 2; pick 3 2 2 1 2; pick 1; frame_as_asked 2; sample 4607
pick 7 0; frame_as_asked 2; sample 4608; info_ok; copied
pick 7 0; pick 0
put frame_records_fuzzer two-pass-fetch-answers-and-a-short-sample

frame_pin 0; rgb32_peer
pick 7 0; frame_32x24 0; sample $pal; failed; pick 1 0 66 0 50 1 1; pick 1 1; copied
put frame_records_fuzzer frame-record-fails-after-writing-the-pins-shape

echo "make-fuzz-corpus: wrote $(find fuzz/corpus -type f | wc -l) seeds"
