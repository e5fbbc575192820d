// SPDX-License-Identifier: Apache-2.0
// The demo's report page (make demo: build/demo-video/report/index.html) opened from file:// in
// Debian's chromium, headless, through playwright-core: it loads without a console error and
// without a request off the disk, the video plays, a click on a frame of the magnification plot
// seeks the video to that frame, the verdict and the tables hold the numbers the demo printed
// (printed.txt), and the page fits a phone's width. The verdict comes first and says PASS for
// the pull; a step sweep of a lens breathing 1.0650 where its capture says 1.0500, reported
// under the capture's calibration, says FAIL and names calibrate. The residual plots' axes span
// the residual, not the raw breathing; the readout gives the bands at the frame under the
// pointer and the arrow keys step a frame; at 390 px the panels stack, the video keeps 16:9 and
// plot text stays 11 px; the video's bit rate is at most a fifth of the 1 bit per pixel shown
// it once took. It saves screenshots of the page at 1280 and 390 px.
//
//   node --test report.test.js        (from tests/browser, after npm ci)
// FSC_REPORT_DIR names another report directory (its printed.txt one level up), FSC_CHROMIUM
// another browser, FSC_REPORT_SCREENSHOT where the screenshot goes; the failing sweep is
// simulated and reported with the fsc-video FSC_VIDEO names (skipped without it).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "..", "..");
const reportDir = path.resolve(process.env.FSC_REPORT_DIR || path.join(root, "build/demo-video/report"));
const printedPath = path.join(reportDir, "..", "printed.txt");
const screenshotPath = process.env.FSC_REPORT_SCREENSHOT || path.join(reportDir, "..", "report.png");
const kClickedFrame = 37; // a frame of the focus pull's return, away from the reference
const kPhoneWidth = 390;
const kSmallestPlotText = 11; // CSS px, the plot writer's smallest font at scale 1
const kBitRateShare = 1 / 5; // of the 1 bit per pixel shown the report's video took before

function browserPath() {
    if (process.env.FSC_CHROMIUM) {
        return process.env.FSC_CHROMIUM;
    }
    for (const name of ["chromium", "chromium-browser"]) {
        try {
            return execFileSync("which", [name], { encoding: "utf8" }).trim();
        } catch (error) {
            // not this name
        }
    }
    throw new Error("no chromium on PATH (apt-get install chromium) and FSC_CHROMIUM is not set");
}

// The rows of the tables the report printed, "| name | v | v | v | v |", by name.
function printedRows(text) {
    const rows = new Map();
    for (const line of text.split("\n")) {
        const cells = line.split("|").map((cell) => cell.trim());
        if (line.startsWith("| ") && cells.length >= 6 && !cells[1].startsWith("-")) {
            rows.set(cells[1], cells.slice(2, cells.length - 1).filter((cell) => cell !== ""));
        }
    }
    return rows;
}

function largest(values) {
    return Math.max(...values.map(Number)).toFixed(1);
}

let context;
let page;
const problems = [];
const offDisk = [];

test.before(async () => {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "fsc-report-profile-"));
    const args = [
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--autoplay-policy=no-user-gesture-required",
    ];
    // chromium's sandbox refuses to run as root; anyone else keeps it.
    if (typeof process.getuid === "function" && process.getuid() === 0) {
        args.push("--no-sandbox");
    }
    context = await chromium.launchPersistentContext(profile, {
        executablePath: browserPath(),
        headless: true,
        args,
        viewport: { width: 1280, height: 900 },
    });
    page = context.pages()[0] || (await context.newPage());
    page.on("console", (message) => {
        if (message.type() === "error") {
            problems.push(message.text());
        }
    });
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("request", (request) => {
        if (!request.url().startsWith("file:") && !request.url().startsWith("data:")) {
            offDisk.push(request.url());
        }
    });
    await page.goto("file://" + path.join(reportDir, "index.html"));
});

// The calibration demo's sweep, small: simulated and reported without its video.
function wronglyCalibratedReport() {
    if (!process.env.FSC_VIDEO) {
        return null;
    }
    const tool = path.resolve(root, process.env.FSC_VIDEO);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "fsc-report-wrong-"));
    execFileSync(tool, ["simulate", "-o", dir, "--sweep", "steps", "--true-ratio", "10650",
        "--noise", "2", "--size", "320x240"], { stdio: "ignore" });
    const printed = execFileSync(tool, ["report", path.join(dir, "capture.log"),
        path.join(dir, "raw.mkv"), "-o", path.join(dir, "report"), "--no-video"],
        { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    return { dir, printed };
}

// The page's data, its per-frame series as the page's script decoded them.
function dataOf(p) {
    return p.evaluate(() => Object.assign(JSON.parse(document.getElementById("report-data").textContent),
        { series: window.fscReport.series() }));
}

// The frame's place on the screen in a panel of a plot.
function screenPoint(p, plotId, placesKey, panel, frame) {
    return p.evaluate(([id, key, i, f]) => {
        const d = JSON.parse(document.getElementById("report-data").textContent);
        const svg = document.querySelector(`#${id} svg`);
        svg.scrollIntoView({ block: "center" });
        const place = d[key][i];
        const point = svg.createSVGPoint();
        point.x = place.left + (f - place.xLo) / (place.xHi - place.xLo) * place.width;
        point.y = place.top + place.height / 2;
        const screen = point.matrixTransform(svg.getScreenCTM());
        return { x: screen.x, y: screen.y };
    }, [plotId, placesKey, panel, frame]);
}

test.after(async () => {
    if (context) {
        await context.close();
    }
});

test("the page loads from the disk alone, without a console error", async () => {
    await page.waitForLoadState("load");
    assert.deepEqual(problems, []);
    assert.deepEqual(offDisk, []);
});

test("the video becomes playable and its time advances after play", async () => {
    await page.waitForFunction(() => document.getElementById("report-video").readyState >= 3,
        null, { timeout: 20000 });
    const start = await page.evaluate(() => document.getElementById("report-video").currentTime);
    await page.evaluate(() => document.getElementById("report-video").play());
    await page.waitForFunction((t) => document.getElementById("report-video").currentTime > t + 0.2,
        start, { timeout: 20000 });
    await page.evaluate(() => document.getElementById("report-video").pause());
    assert.deepEqual(problems, []);
});

test("a click on a frame of the magnification plot seeks the video to that frame", async () => {
    // Where frame kClickedFrame lies on the first panel, in the window's pixels.
    const at = await page.evaluate((frame) => {
        const data = JSON.parse(document.getElementById("report-data").textContent);
        const svg = document.querySelector("#magnification-plot svg");
        svg.scrollIntoView({ block: "center" });
        const place = data.magnificationPlaces[0];
        const point = svg.createSVGPoint();
        point.x = place.left + (frame - place.xLo) / (place.xHi - place.xLo) * place.width;
        point.y = place.top + place.height / 2;
        const screen = point.matrixTransform(svg.getScreenCTM());
        return { x: screen.x, y: screen.y };
    }, kClickedFrame);
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => !document.getElementById("report-video").seeking);
    const shown = await page.evaluate(() => {
        const video = document.getElementById("report-video");
        const data = JSON.parse(document.getElementById("report-data").textContent);
        return {
            videoFrame: Math.floor(video.currentTime * data.framesPerSecond),
            label: document.getElementById("current-frame").textContent,
        };
    });
    assert.equal(shown.videoFrame, kClickedFrame);
    assert.equal(shown.label, String(kClickedFrame));
});

test("the verdict and the tables show the numbers the run printed", async () => {
    const rows = printedRows(fs.readFileSync(printedPath, "utf8"));
    const verdict = await page.textContent("#residual-figures");
    assert.ok(verdict.startsWith("residual breathing"), verdict);
    for (const name of ["warp", "crop"]) {
        assert.ok(verdict.includes(`${name} peak ${largest(rows.get(name + " peak"))} ppm`), verdict);
        assert.ok(verdict.includes(`RMS ${largest(rows.get(name + " rms"))} ppm`), verdict);
    }
    const table = await page.$$eval("#breathing-table tbody tr, #top-bottom-table tbody tr",
        (trs) => trs.map((tr) => [tr.dataset.row, [...tr.cells].slice(1).map((td) => td.textContent)]));
    assert.ok(table.length >= 7);
    for (const [name, cells] of table) {
        assert.deepEqual(cells, rows.get(name), name);
    }
});

test("the verdict comes first: PASS for the pull, as the run printed it", async () => {
    const first = await page.evaluate(() => document.querySelector("main > :nth-child(2)").id);
    assert.equal(first, "verdict");
    const verdict = (await page.textContent("#verdict")).trim();
    assert.ok(verdict.startsWith("verdict: PASS — warp's residual peak "), verdict);
    assert.ok(await page.evaluate(() => document.getElementById("verdict").classList.contains("pass")));
    const printed = fs.readFileSync(printedPath, "utf8").split("\n");
    assert.ok(printed.includes(verdict), "the printed verdict line differs from the page's");
});

test("the wrongly calibrated sweep fails with the gain's diagnosis", async (t) => {
    const wrong = wronglyCalibratedReport();
    if (wrong === null) {
        t.skip("FSC_VIDEO is not set");
        return;
    }
    const other = await context.newPage();
    try {
        await other.goto("file://" + path.join(wrong.dir, "report", "index.html"));
        const verdict = (await other.textContent("#verdict")).trim();
        assert.ok(verdict.startsWith("verdict: FAIL — "), verdict);
        assert.match(verdict, /the lens breathes [\d.]+ % more than macro_to_inf_ratio says .*: run calibrate/);
        assert.ok(await other.evaluate(() => document.getElementById("verdict").classList.contains("fail")));
        assert.ok(wrong.printed.split("\n").includes(verdict));
        assert.equal(await other.$("video"), null, "--no-video writes no video element");
    } finally {
        await other.close();
        fs.rmSync(wrong.dir, { recursive: true, force: true });
    }
});

test("the residual plots' axes span the residual, not the raw breathing", async () => {
    const data = await dataOf(page);
    const byName = new Map(data.series.map((s) => [s.name, s]));
    const rawPeak = Math.max(...byName.get("raw").frames.flat().filter((v) => v !== null).map(Math.abs));
    for (const name of ["warp", "crop"]) {
        const values = byName.get(name).frames.flat().filter((v) => v !== null);
        const threshold = data.verdict[name + "ThresholdPpm"];
        const high = Math.max(...values, threshold);
        const low = Math.min(...values, -threshold);
        for (const place of data[name + "ResidualPlaces"]) {
            const axis = `${name}: ${place.yLo} to ${place.yHi} for ${low} to ${high}`;
            assert.ok(place.yHi >= high && place.yLo <= low, axis);
            // Round ticks at most double the span of what the axis must show.
            assert.ok(place.yHi - place.yLo <= 2 * (high - low), axis);
        }
    }
    // Warp's residual is tens of ppm where raw breathes tens of thousands.
    const warp = data.warpResidualPlaces[0];
    assert.ok(warp.yHi - warp.yLo < rawPeak / 100, `warp: ${warp.yLo} to ${warp.yHi}`);
    const floors = await page.$$eval("#warp-residual-plot rect.floor-band", (r) => r.length);
    assert.equal(floors, 4, "the estimator's floor shaded on each band's panel");
});

test("the readout gives every band at the frame under the pointer; the arrows step a frame", async () => {
    const data = await dataOf(page);
    const frame = 12;
    const at = await screenPoint(page, "warp-residual-plot", "warpResidualPlaces", 1, frame);
    await page.mouse.move(at.x, at.y);
    assert.equal(await page.textContent("#readout-frame"), `frame ${frame} (under the pointer)`);
    const readout = () => page.$$eval("#readout tbody tr", (trs) =>
        trs.map((tr) => [tr.dataset.series, [...tr.cells].slice(1).map((td) => Number(td.textContent))]));
    const rows = await readout();
    for (const s of data.series) {
        const shown = rows.find((r) => r[0] === s.name);
        assert.ok(shown, s.name);
        // The readout prints a tenth of a ppm: within half of one of the value (and its rounding).
        s.frames[frame].forEach((v, band) => assert.ok(Math.abs(shown[1][band] - v) <= 0.051,
            `${s.name} ${band}: ${shown[1][band]} against ${v}`));
    }
    // At the frame of each compensation's peak the readout shows the peak the run printed, from
    // the page's compact data drawn as the plots' envelopes.
    const printed = fs.readFileSync(printedPath, "utf8");
    const peaks = printedRows(printed);
    for (const name of ["warp", "crop"]) {
        const where = printed.match(new RegExp(`^${name} peak in frame: top (\\d+)`, "m"));
        assert.ok(where, `${name}: the printed peak frames`);
        const peakFrame = Number(where[1]);
        const point = await screenPoint(page, "warp-residual-plot", "warpResidualPlaces", 0, peakFrame);
        await page.mouse.move(point.x, point.y);
        assert.equal(await page.textContent("#readout-frame"), `frame ${peakFrame} (under the pointer)`);
        const top = (await readout()).find((r) => r[0] === name)[1][0];
        assert.ok(Math.abs(Math.abs(top) - Number(peaks.get(name + " peak")[0])) <= 0.051,
            `${name}: ${top} at frame ${peakFrame}, printed peak ${peaks.get(name + " peak")[0]}`);
    }
    assert.ok(rows.some((r) => r[0] === "library"));
    // Away from the plots the readout is the shown frame's; each arrow steps it and the video.
    // (chromium completes a seek of a video only while the video is in view)
    await page.evaluate(() => document.getElementById("report-video").scrollIntoView());
    await page.mouse.move(1, 1);
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const before = await page.evaluate(() => window.fscReport.shownFrame());
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowLeft");
    await page.waitForFunction(() => !document.getElementById("report-video").seeking);
    const after = await page.evaluate(() => ({
        shown: window.fscReport.shownFrame(),
        video: window.fscReport.frameAt(document.getElementById("report-video").currentTime),
        caption: document.getElementById("readout-frame").textContent,
    }));
    assert.equal(after.shown, before + 1);
    assert.equal(after.video, before + 1);
    assert.equal(after.caption, `frame ${before + 1} (shown)`);
});

test("a recording's drop is marked on the time axis at the frame after it", async (t) => {
    if (!process.env.FSC_VIDEO) {
        t.skip("FSC_VIDEO is not set");
        return;
    }
    const tool = path.resolve(root, process.env.FSC_VIDEO);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "fsc-report-drop-"));
    const other = await context.newPage();
    try {
        // Queried frame 20 missing from the recording: video frame 20 shows queried frame 21.
        execFileSync(tool, ["simulate", "-o", dir, "--frames", "40", "--size", "320x180",
            "--drop", "20"], { stdio: "ignore" });
        execFileSync(tool, ["report", path.join(dir, "capture.log"), path.join(dir, "raw.mkv"),
            "-o", path.join(dir, "report"), "--no-video"], { stdio: "ignore" });
        await other.goto("file://" + path.join(dir, "report", "index.html"));
        const marks = await other.$$eval("#dac-plot rect.pairing-mark.dropped",
            (rects) => rects.map((r) => ({ frame: Number(r.dataset.frame), x: Number(r.getAttribute("x")) })));
        assert.deepEqual(marks.map((m) => m.frame), [20]);
        const place = (await other.evaluate(() =>
            JSON.parse(document.getElementById("report-data").textContent).dacPlaces))[0];
        const x = place.left + (20 - place.xLo) / (place.xHi - place.xLo) * place.width;
        assert.ok(Math.abs(marks[0].x + 0.75 - x) < 0.01, `the tick at ${marks[0].x}, frame 20 at ${x}`);
        assert.match(await other.textContent("#pairing-key"), /a drop \(1\), .*a repeat \(0\)/);
    } finally {
        await other.close();
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test("the video takes at most a fifth of the bit rate it took", async () => {
    const data = await dataOf(page);
    const size = await page.evaluate(() => {
        const v = document.getElementById("report-video");
        return { width: v.videoWidth, height: v.videoHeight };
    });
    const bytes = fs.statSync(path.join(reportDir, "side-by-side.webm")).size;
    const bitsPerSecond = bytes * 8 / (data.frameCount / data.framesPerSecond);
    const before = size.width * size.height * data.framesPerSecond; // 1 bit per pixel shown
    assert.ok(bitsPerSecond <= kBitRateShare * before,
        `${(bitsPerSecond / 1e6).toFixed(2)} Mbit/s for ${size.width}x${size.height}`);
});

test("the page fits a phone's width and is saved as a screenshot", async () => {
    await page.evaluate(() => {
        const video = document.getElementById("report-video");
        video.currentTime = 30.5 / JSON.parse(document.getElementById("report-data").textContent).framesPerSecond;
    });
    await page.waitForFunction(() => !document.getElementById("report-video").seeking);
    await page.screenshot({ path: screenshotPath, fullPage: true });
    await page.setViewportSize({ width: kPhoneWidth, height: 800 });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    await page.screenshot({ path: screenshotPath.replace(/\.png$/, "-phone.png"), fullPage: true });
    assert.ok(width <= kPhoneWidth, `the page is ${width} px wide on a ${kPhoneWidth} px screen`);
    const layout = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const video = box("report-video");
        const plots = [...document.querySelectorAll(".plot svg")].map((svg) => ({
            id: svg.parentNode.id,
            scale: svg.getBoundingClientRect().width / svg.viewBox.baseVal.width,
        }));
        return { video: { width: video.width, height: video.height }, warp: box("warp-residual-plot"),
            crop: box("crop-residual-plot"), lens: box("dac-plot"), profile: box("profile-plot"), plots };
    });
    assert.ok(layout.crop.top >= layout.warp.bottom, "the residual plots stack");
    assert.ok(layout.profile.top >= layout.lens.bottom, "the lens and profile plots stack");
    assert.ok(layout.video.height >= layout.video.width * 9 / 16 - 1,
        `the video is ${layout.video.width} x ${layout.video.height}`);
    for (const p of layout.plots) {
        assert.ok(p.scale * kSmallestPlotText >= kSmallestPlotText - 0.01, `${p.id}: text at ${p.scale}`);
    }
});
