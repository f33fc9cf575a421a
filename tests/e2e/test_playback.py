"""Media playback the way the website plays its videos: fragmented MP4 and
WebM fed through Media Source Extensions, one SourceBuffer for the video and
one for the audio, in every format the site serves.

The clips are made when the suite starts, with ffmpeg: two seconds of a test
picture of 320 x 240 and a tone. After a click on the page (sound plays only
once the user asked for it) the test page plays each case in turn, its sound
decoded into an analyser but silenced, and reports what the engine said and
did: whether MediaSource.isTypeSupported accepts both types, whether the time
went on, how many video frames were decoded and how loud the decoded sound
was.
"""

from __future__ import annotations

import dataclasses
import json
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
from pathlib import Path

import harness
from harness import ProgramTestCase

CLIP_SECONDS = 2
# How far the time must get in each case: most of the clip, so the engine
# went on decoding after the first frames.
PLAYED_SECONDS = 1.5
CASE_TIMEOUT = 20
# The tone's samples reach 1/8 of full scale; silence stays at 0.
AUDIBLE_PEAK = 0.01


@dataclasses.dataclass(frozen=True)
class Track:
    """One SourceBuffer's content: a clip made by ffmpeg with `arguments`
    (after the inputs), appended under the MIME type `type`."""
    file: str
    type: str
    arguments: tuple[str, ...]


def av1_encoder() -> tuple[str, ...] | None:
    """ffmpeg's arguments for the fastest AV1 encoder it has, if any."""
    encoders = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True, text=True).stdout
    if " libsvtav1 " in encoders:
        return ("-c:v", "libsvtav1", "-preset", "12")
    if " libaom-av1 " in encoders:
        return ("-c:v", "libaom-av1", "-cpu-used", "8", "-row-mt", "1")
    return None


VIDEO_INPUT = ("-f", "lavfi", "-i", f"testsrc=size=320x240:rate=30:duration={CLIP_SECONDS}")
AUDIO_INPUT = ("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={CLIP_SECONDS}")
# Fragmented MP4 as the site serves it: an initialisation segment, then
# movie fragments that each start on a key frame.
FRAGMENTED_MP4 = ("-movflags", "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4")
WEBM = ("-f", "webm")
KEY_FRAME_EVERY_SECOND = ("-g", "30")

H264 = Track("h264.mp4", 'video/mp4; codecs="avc1.42E01E"',
             ("-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", *KEY_FRAME_EVERY_SECOND,
              *FRAGMENTED_MP4))
AAC = Track("aac.mp4", 'audio/mp4; codecs="mp4a.40.2"', ("-c:a", "aac", "-b:a", "96k", *FRAGMENTED_MP4))
VP9 = Track("vp9.webm", 'video/webm; codecs="vp09.00.10.08"',
            ("-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p",
             *KEY_FRAME_EVERY_SECOND, *WEBM))
OPUS = Track("opus.webm", 'audio/webm; codecs="opus"', ("-c:a", "libopus", "-b:a", "64k", *WEBM))


def av1_tracks() -> tuple[Track, Track] | None:
    """AV1 in fragmented MP4 and in WebM, when ffmpeg can encode AV1."""
    encoder = av1_encoder()
    if encoder is None:
        return None
    common = (*encoder, "-pix_fmt", "yuv420p", *KEY_FRAME_EVERY_SECOND)
    return (Track("av1.mp4", 'video/mp4; codecs="av01.0.00M.08"', (*common, *FRAGMENTED_MP4)),
            Track("av1.webm", 'video/webm; codecs="av01.0.00M.08"', (*common, *WEBM)))


# The site's pairs of streams. None for a pair whose encoder is missing.
def playback_cases() -> dict[str, tuple[Track, Track] | None]:
    av1 = av1_tracks()
    return {
        "H.264 + AAC in MP4": (H264, AAC),
        "VP9 + Opus in WebM": (VP9, OPUS),
        "AV1 in MP4 + Opus in WebM": (av1[0], OPUS) if av1 else None,
        "AV1 + Opus in WebM": (av1[1], OPUS) if av1 else None,
    }


# Plays each case of /cases in turn after a click on the page, and reports
# each to /log as type=case with what it saw; type=done at the end.
PLAYBACK_PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Playback test page</title>
<style>* { margin: 0; padding: 0; color: #fff; background: #0f0f0f; } video { width: 320px; height: 240px; }</style>
</head>
<body>
<video id="player" playsinline></video>
<script>
const PLAYED_SECONDS = @PLAYED@;
const CASE_TIMEOUT_MS = @TIMEOUT@ * 1000;

function report(fields) {
  return fetch('/log?' + new URLSearchParams(fields));
}

function once(target, type) {
  return new Promise((resolve) => target.addEventListener(type, resolve, { once: true }));
}

async function append(buffer, file) {
  const data = await (await fetch('/media/' + file)).arrayBuffer();
  buffer.appendBuffer(data);
  await once(buffer, 'updateend');
}

function timeout(ms, what) {
  return new Promise((_, reject) => setTimeout(() => reject(new Error('timed out ' + what)), ms));
}

// The element's sound goes through an analyser into a gain of 0: nothing is
// heard, and the analyser sees the decoded samples.
let analyser = null;
function listen(video) {
  const context = new AudioContext();
  analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  const silence = context.createGain();
  silence.gain.value = 0;
  context.createMediaElementSource(video).connect(analyser);
  analyser.connect(silence);
  silence.connect(context.destination);
  context.resume();
}

// The loudest sample in the analyser's window now.
function peak() {
  const samples = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(samples);
  return samples.reduce((loudest, sample) => Math.max(loudest, Math.abs(sample)), 0);
}

async function play(video, tracks, fields) {
  const source = new MediaSource();
  video.src = URL.createObjectURL(source);
  await once(source, 'sourceopen');
  const buffers = tracks.map((track) => source.addSourceBuffer(track.type));
  await Promise.all(tracks.map((track, i) => append(buffers[i], track.file)));
  source.endOfStream();
  await video.play();
  while (video.currentTime < PLAYED_SECONDS) {
    if (video.error) throw new Error('media error ' + video.error.code + ' ' + video.error.message);
    // Past the start, so what the analyser holds is this clip's sound.
    if (video.currentTime > 0.5) fields.peak = Math.max(fields.peak, peak());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function run(name, tracks) {
  const fields = { type: 'case', name, peak: 0 };
  fields.supported = tracks.map((t) => MediaSource.isTypeSupported(t.type)).join(' ');
  const video = document.getElementById('player');
  try {
    await Promise.race([play(video, tracks, fields), timeout(CASE_TIMEOUT_MS, 'playing')]);
    fields.outcome = 'played';
  } catch (e) {
    fields.outcome = String(e && e.message || e);
  }
  fields.time = video.currentTime;
  const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
  fields.frames = quality ? quality.totalVideoFrames : -1;
  fields.dropped = quality ? quality.droppedVideoFrames : -1;
  video.pause();
  video.removeAttribute('src');
  video.load();
  await report(fields);
}

// Sound plays only after the user has asked for it: a click on the page
// starts the cases, as a click on a video's play button does on the site.
async function main() {
  const video = document.getElementById('player');
  const cases = await (await fetch('/cases')).json();
  const clicked = new Promise((resolve) => document.addEventListener('click', () => {
    listen(video);
    video.play().catch(() => {});
    resolve();
  }, { once: true }));
  await report({ type: 'ready' });
  await clicked;
  await report({ type: 'clicked' });
  for (const [name, tracks] of Object.entries(cases)) await run(name, tracks);
  await report({ type: 'done' });
}
main().catch((e) => report({ type: 'failed', error: String(e) }));
</script>
</body>
</html>
""".replace(b"@PLAYED@", str(PLAYED_SECONDS).encode()).replace(b"@TIMEOUT@", str(CASE_TIMEOUT).encode())


class _PlaybackSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        site = self.server
        if path == "/":
            site.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, PLAYBACK_PAGE, "text/html; charset=utf-8")
        elif path == "/cases":
            site.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, json.dumps(site.cases).encode(), "application/json")
        elif path.startswith("/media/") and (site.media / path.removeprefix("/media/")).is_file():
            site.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, (site.media / path.removeprefix("/media/")).read_bytes(), "application/octet-stream")
        else:
            super().do_GET()

    do_HEAD = do_GET


class PlaybackTest(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = Path(tempfile.mkdtemp(prefix="vidloom-media-"))
        cls.cases = playback_cases()
        for pair in cls.cases.values():
            for track in pair or ():
                if (cls.media / track.file).exists():
                    continue
                inputs = VIDEO_INPUT if track.type.startswith("video/") else AUDIO_INPUT
                made = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *inputs,
                                       *track.arguments, str(cls.media / track.file)],
                                      capture_output=True, text=True, timeout=120)
                if made.returncode != 0:
                    raise RuntimeError(f"ffmpeg could not make {track.file}:\n{made.stderr[-2000:]}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.site.RequestHandlerClass = _PlaybackSiteHandler
        self.site.media = self.media
        self.site.cases = {name: [dataclasses.asdict(t) for t in pair] for name, pair in self.cases.items() if pair}

    def test_every_format_of_the_site_plays_with_its_sound_decoded(self):
        program = self.start_program()
        # The page plays once the main window is on screen, after the hand-over.
        main = self.main_window()
        budget = 10 + CASE_TIMEOUT * len(self.site.cases)
        # The engine's page process may end under a heavily loaded machine; the
        # program then reloads the page (a second "ready"), which plays every
        # case again after a new click. Once is taken as the machine's doing;
        # a second time fails.
        mark = 0
        for attempt in range(2):
            self.site.wait_for_report(after=mark, type="ready", timeout=30)
            self.x.click(main.x + 160, main.y + 120)
            self.site.wait_for_report(after=mark, type="clicked")
            try:
                self.site.seen.wait(lambda: (self.site.reports(mark, type="done") or self.site.reports(mark, type="failed")
                                             or len(self.site.reports(mark, type="ready")) > 1), budget,
                                    "the page to play every case")
            except AssertionError as error:
                raise AssertionError(f"{error}; the page reported {self.site.reports()}{self.describe(program)}") from None
            readies = self.site.reports(mark, type="ready")
            if len(readies) <= 1:
                break
            if attempt == 1:
                self.fail(f"the page was loaded again twice while playing; it reported {self.site.reports()}"
                          f"{self.describe(program)}")
            print(f"the page was loaded again while playing, after {self.site.reports(mark, type='case')}")
            mark = self.site.index_of(readies[1])
        self.assertEqual(self.site.reports(mark, type="failed"), [], self.describe(program))
        reports = {r["name"]: r for r in self.site.reports(mark, type="case")}

        for name, pair in self.cases.items():
            with self.subTest(name):
                if pair is None:
                    self.skipTest(f"{name}: this ffmpeg has no encoder for it")
                seen = reports[name]
                self.assertEqual(seen["supported"], "true true",
                                 f"MediaSource.isTypeSupported for {[t.type for t in pair]}")
                self.assertEqual(seen["outcome"], "played", seen)
                self.assertGreaterEqual(float(seen["time"]), PLAYED_SECONDS, seen)
                self.assertGreater(int(seen["frames"]), 0, f"no video decoded: {seen}")
                self.assertGreater(float(seen["peak"]), AUDIBLE_PEAK, f"no sound decoded: {seen}")


if __name__ == "__main__":
    unittest.main()
