// SPDX-License-Identifier: Apache-2.0
// The demo's report page (make demo: build/demo-video/report/index.html) opened from file:// in
// Debian's chromium, headless, through playwright-core: it loads without a console error and
// without a request off the disk, the video plays, a click on a frame of the magnification plot
// seeks the video to that frame, the verdict and the tables hold the numbers the demo printed
// (printed.txt), and the page fits a phone's width. It saves a screenshot of the page.
//
//   node --test report.test.js        (from tests/browser, after npm ci)
// FSC_REPORT_DIR names another report directory (its printed.txt one level up), FSC_CHROMIUM
// another browser, FSC_REPORT_SCREENSHOT where the screenshot goes.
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
});
