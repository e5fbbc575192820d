// SPDX-License-Identifier: Apache-2.0
// The report page's behaviour: a cursor on every plot follows the video's current frame, a
// click on a frame of a plot seeks the video there, the arrow keys step a frame, the readout
// gives every band's value at the frame under the pointer (the current frame otherwise), the
// residual plots shade the estimator's floor, and the row profile shows the current frame's
// boundary scales and band values. Plots are kept wide enough for their smallest text to be
// 11 CSS px, scrolling sideways on a narrow screen. The pairing's drops, repeats, frames without
// a queried frame and doubtful frames are ticks on the time axis of every frame plot. Its data
// is the JSON block #report-data, every per-frame series in it compact (ReportPage.cpp says
// how) and decoded here whole: a long recording's plots are drawn as envelopes of each column,
// and the readout gives the exact value at the frame under the pointer. It loads nothing.
(function () {
    "use strict";
    var SVG = "http://www.w3.org/2000/svg";
    var data = JSON.parse(document.getElementById("report-data").textContent);
    var video = document.getElementById("report-video");
    var frameText = document.getElementById("current-frame");
    var plots = [];

    // A compact series back to its values: base64 bytes, varints of the zigzag change from the
    // value before plus one, 0 for a value that is not a number (null here).
    function decode(text, perUnit, count) {
        var bytes = atob(text || "");
        var out = new Array(count);
        var previous = 0;
        var at = 0;
        for (var k = 0; k < count; ++k) {
            var code = 0;
            var scale = 1;
            var byte;
            do {
                byte = bytes.charCodeAt(at++);
                code += (byte & 0x7f) * scale;
                scale *= 128;
            } while (byte & 0x80);
            if (code === 0) {
                out[k] = null;
                continue;
            }
            code -= 1;
            var delta = code % 2 === 0 ? code / 2 : -(code + 1) / 2;
            previous += delta;
            out[k] = previous / perUnit;
        }
        return out;
    }
    // Per frame, its values: [band 0, band 1, ...] of a list of compact per-band series.
    function framesOf(bands, perUnit, count) {
        var columns = (bands || []).map(function (b) { return decode(b, perUnit, count); });
        var frames = new Array(count);
        for (var k = 0; k < count; ++k) {
            frames[k] = columns.map(function (c) { return c[k]; });
        }
        return frames;
    }
    data.series.forEach(function (s) {
        s.frames = framesOf(s.bands, data.perPpm, data.frameCount);
    });
    data.library = framesOf(data.library, data.perPpm, data.libraryFrames || 0);
    data.profile = framesOf(data.profile, data.perPpm, data.profileFrames || 0);

    function svgElement(name, attributes) {
        var element = document.createElementNS(SVG, name);
        Object.keys(attributes).forEach(function (key) {
            element.setAttribute(key, attributes[key]);
        });
        return element;
    }

    function xOf(place, value) {
        return place.left + (value - place.xLo) / (place.xHi - place.xLo) * place.width;
    }

    function yOf(place, value) {
        return place.top + place.height - (value - place.yLo) / (place.yHi - place.yLo) * place.height;
    }

    // A frame shown at time t: frame k is shown from k / rate to (k + 1) / rate; a seek aims
    // at the middle of the frame so that rounding never lands on its neighbour.
    function frameAt(time) {
        var k = Math.floor(time * data.framesPerSecond + 1e-6);
        return Math.max(0, Math.min(data.frameCount - 1, k));
    }

    function timeOf(frame) {
        return (frame + 0.5) / data.framesPerSecond;
    }

    // Without a video (a capture alone) a click still picks the frame the plots show. A seek
    // asked for while one is under way waits for it to end (chromium can leave a seek that
    // replaces a pending one unfinished), the latest winning.
    var pendingTime = null;
    function seek(frame) {
        if (video) {
            video.pause();
            if (video.seeking) {
                pendingTime = timeOf(frame);
            } else {
                video.currentTime = timeOf(frame);
            }
        }
        show(frame);
    }
    if (video) {
        video.addEventListener("seeked", function () {
            if (pendingTime !== null) {
                var time = pendingTime;
                pendingTime = null;
                video.currentTime = time;
            }
        });
    }

    // The frame under a click, from the panel the click falls in.
    function clickedFrame(svg, places, event) {
        var point = svg.createSVGPoint();
        point.x = event.clientX;
        point.y = event.clientY;
        var at = point.matrixTransform(svg.getScreenCTM().inverse());
        for (var i = 0; i < places.length; ++i) {
            var p = places[i];
            if (at.x >= p.left && at.x <= p.left + p.width && at.y >= p.top &&
                at.y <= p.top + p.height) {
                return Math.round(p.xLo + (at.x - p.left) / p.width * (p.xHi - p.xLo));
            }
        }
        return null;
    }

    // The readout: per series (and the library's prediction) its four band values at a frame.
    var readoutBody = document.querySelector("#readout tbody");
    var readoutCaption = document.getElementById("readout-frame");
    function ppmText(v) {
        return v === null || v === undefined || !isFinite(v) ? "–" : (v >= 0 ? "+" : "") + v.toFixed(1);
    }
    function fillReadout(frame, hovered) {
        if (!readoutBody) {
            return;
        }
        var rows = data.series.map(function (s) { return [s.name, s.colour, s.frames[frame]]; });
        if (data.library && data.library.length > 0) {
            rows.push(["library", data.libraryColour, data.library[frame]]);
        }
        while (readoutBody.firstChild) {
            readoutBody.removeChild(readoutBody.firstChild);
        }
        rows.forEach(function (row) {
            var tr = document.createElement("tr");
            tr.dataset.series = row[0];
            var name = document.createElement("td");
            name.textContent = row[0];
            name.style.borderLeft = "4px solid " + row[1];
            tr.appendChild(name);
            for (var b = 0; b < 4; ++b) {
                var td = document.createElement("td");
                td.textContent = ppmText(row[2] ? row[2][b] : null);
                tr.appendChild(td);
            }
            readoutBody.appendChild(tr);
        });
        readoutCaption.textContent = "frame " + frame + (hovered ? " (under the pointer)" : " (shown)");
        readoutBody.parentNode.dataset.frame = String(frame);
    }

    // Wide enough that the plot's smallest text (11 of its units) is 11 CSS px.
    function keepTextReadable(svg) {
        var box = svg.viewBox && svg.viewBox.baseVal;
        if (box && box.width > 0) {
            svg.style.minWidth = box.width + "px";
        }
    }

    // The estimator's floor of each band as a shaded band about zero, under the lines.
    function shadeFloor(svg, places, seriesName) {
        var s = data.series.filter(function (x) { return x.name === seriesName; })[0];
        if (!s || !s.floorPpm) {
            return;
        }
        var backgrounds = svg.querySelectorAll("rect.panel");
        places.forEach(function (place, band) {
            var floor = s.floorPpm[band];
            if (floor === null || !isFinite(floor) || !backgrounds[band]) {
                return;
            }
            var top = Math.max(place.top, yOf(place, floor));
            var bottom = Math.min(place.top + place.height, yOf(place, -floor));
            var shade = svgElement("rect", {
                "class": "floor-band", "x": place.left, "width": place.width, "y": top,
                "height": Math.max(0, bottom - top), "fill": "#9a9a9a", "fill-opacity": "0.25"
            });
            backgrounds[band].parentNode.insertBefore(shade, backgrounds[band].nextSibling);
        });
    }

    function setUpFramePlot(id, places) {
        var holder = document.getElementById(id);
        if (!holder || !places) {
            return;
        }
        var svg = holder.querySelector("svg");
        svg.addEventListener("mousemove", function (event) {
            var frame = clickedFrame(svg, places, event);
            if (frame !== null && frame >= 0 && frame < data.frameCount) {
                fillReadout(frame, true);
            }
        });
        svg.addEventListener("mouseleave", function () { fillReadout(shown, false); });
        var cursors = places.map(function (place) {
            var line = svgElement("line", {
                "class": "frame-cursor", "y1": place.top, "y2": place.top + place.height,
                "stroke": "#111111", "stroke-width": "1", "stroke-dasharray": "3,2"
            });
            svg.appendChild(line);
            return line;
        });
        svg.classList.add("seekable");
        svg.addEventListener("click", function (event) {
            var frame = clickedFrame(svg, places, event);
            if (frame !== null && frame >= 0 && frame < data.frameCount) {
                seek(frame);
            }
        });
        plots.push(function (frame) {
            cursors.forEach(function (line, i) {
                var x = xOf(places[i], frame);
                line.setAttribute("x1", x);
                line.setAttribute("x2", x);
            });
        });
    }

    // The pairing's events as ticks under each panel's time axis, one tick a pixel column and
    // kind however many frames fall in it.
    var markColours = { dropped: "#d62728", repeated: "#ff7f0e", unpaired: "#7f7f7f", doubtful: "#9467bd" };
    function markPairing(id, places) {
        var holder = document.getElementById(id);
        if (!holder || !places || !data.pairingMarks) {
            return;
        }
        var svg = holder.querySelector("svg");
        var layer = svgElement("g", { "class": "pairing-marks" });
        places.forEach(function (place) {
            Object.keys(markColours).forEach(function (kind, row) {
                var columns = {};
                (data.pairingMarks[kind] || []).forEach(function (frame) {
                    var x = xOf(place, frame);
                    var column = Math.round(x);
                    if (columns[column]) {
                        return;
                    }
                    columns[column] = true;
                    var y = place.top + place.height - 3 * (row + 1);
                    layer.appendChild(svgElement("rect", {
                        "class": "pairing-mark " + kind, "data-frame": frame,
                        "x": x - 0.75, "width": 1.5, "y": y, "height": 3, "fill": markColours[kind]
                    }));
                });
            });
        });
        svg.appendChild(layer);
    }

    // The row profile: the boundary scales of the frame as a line with dots, each measured
    // band as a level line across its rows.
    function setUpProfile() {
        var holder = document.getElementById("profile-plot");
        if (!holder || !data.profilePlaces || data.profilePlaces.length === 0) {
            return;
        }
        var svg = holder.querySelector("svg");
        var place = data.profilePlaces[0];
        var layer = svgElement("g", { "class": "current-profile" });
        svg.appendChild(layer);
        plots.push(function (frame) {
            while (layer.firstChild) {
                layer.removeChild(layer.firstChild);
            }
            var bandSeries = data.series.filter(function (s) { return s.name !== "truth"; });
            bandSeries.forEach(function (s) {
                var values = s.frames[frame];
                data.bandRows.forEach(function (rows, band) {
                    var v = values ? values[band] : null;
                    if (v === null || !isFinite(v)) {
                        return;
                    }
                    var y = yOf(place, v);
                    layer.appendChild(svgElement("line", {
                        "x1": xOf(place, rows[0]), "x2": xOf(place, rows[0] + rows[1]),
                        "y1": y, "y2": y, "stroke": s.colour, "stroke-width": "2.5"
                    }));
                });
            });
            drawBoundaries(layer, place, data.profile[frame]);
        });
    }

    // A frame's boundary values over its rows (the library's 19, from the top row to the
    // bottom one) into `layer`: a dot at each and the line through them.
    function drawBoundaries(layer, place, values) {
        if (!values) {
            return;
        }
        var points = [];
        values.forEach(function (v, i) {
            if (v === null || !isFinite(v)) {
                return;
            }
            var x = xOf(place, data.frameHeight * i / (values.length - 1));
            var y = yOf(place, v);
            points.push(x + "," + y);
            layer.appendChild(svgElement("circle", {
                "cx": x, "cy": y, "r": "2.5", "fill": data.libraryColour
            }));
        });
        layer.appendChild(svgElement("polyline", {
            "points": points.join(" "), "fill": "none", "stroke": data.libraryColour,
            "stroke-width": "1.5"
        }));
    }

    // The rolling-shutter shape of a capture alone: the frame's boundary scales less their mean.
    function setUpShape() {
        var holder = document.getElementById("shape-plot");
        if (!holder || !data.shapePlaces || data.shapePlaces.length === 0) {
            return;
        }
        var svg = holder.querySelector("svg");
        var place = data.shapePlaces[0];
        var layer = svgElement("g", { "class": "current-shape" });
        svg.appendChild(layer);
        plots.push(function (frame) {
            while (layer.firstChild) {
                layer.removeChild(layer.firstChild);
            }
            drawBoundaries(layer, place, data.shape[frame]);
        });
    }

    // The crop answers of the frame shown, after the frame line.
    var cropAnswer = document.getElementById("crop-answer");
    function showCropAnswer(frame) {
        var answer = data.crops && data.crops[frame];
        if (!cropAnswer || !answer) {
            return;
        }
        cropAnswer.textContent = "; crop remain ratio " +
            (answer[0] === null ? "–" : answer[0].toFixed(6)) + ", maximum scale " +
            (answer[1] === null ? "–" : answer[1].toFixed(6));
    }

    var shown = -1;
    function show(frame) {
        if (frame === shown) {
            return;
        }
        shown = frame;
        if (frameText) {
            frameText.textContent = String(frame);
        }
        plots.forEach(function (draw) { draw(frame); });
        fillReadout(frame, false);
        showCropAnswer(frame);
    }

    Array.prototype.forEach.call(document.querySelectorAll(".plot svg"), keepTextReadable);
    ["warp", "crop"].forEach(function (name) {
        var holder = document.getElementById(name + "-residual-plot");
        if (holder) {
            shadeFloor(holder.querySelector("svg"), data[name + "ResidualPlaces"], name);
        }
    });
    setUpFramePlot("warp-residual-plot", data.warpResidualPlaces);
    setUpFramePlot("crop-residual-plot", data.cropResidualPlaces);
    setUpFramePlot("magnification-plot", data.magnificationPlaces);
    setUpFramePlot("dac-plot", data.dacPlaces);
    setUpFramePlot("crop-plot", data.cropPlaces);
    setUpProfile();
    setUpShape();
    ["warp-residual-plot", "crop-residual-plot", "magnification-plot", "dac-plot"].forEach(function (id) {
        var key = id.replace(/-plot$/, "").replace(/-(\w)/g, function (m, c) { return c.toUpperCase(); });
        markPairing(id, data[key + "Places"]);
    });
    show(data.reference < data.frameCount ? data.reference : 0);

    if (video) {
        var follow = function () {
            show(frameAt(video.currentTime));
            if (!video.paused && !video.ended) {
                window.requestAnimationFrame(follow);
            }
        };
        video.addEventListener("play", follow);
        video.addEventListener("seeked", follow);
        video.addEventListener("timeupdate", follow);
    }
    // The arrow keys step one frame back or on (a text field keeps its own keys).
    document.addEventListener("keydown", function (event) {
        var step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
        var target = event.target && event.target.tagName;
        if (step === 0 || target === "INPUT" || target === "TEXTAREA" || data.frameCount < 1) {
            return;
        }
        event.preventDefault();
        seek(Math.max(0, Math.min(data.frameCount - 1, shown + step)));
    });

    // On a narrow screen the video shows one of its three panels at a time, at 16:9.
    Array.prototype.forEach.call(document.querySelectorAll("#panel-choice button"), function (button) {
        button.addEventListener("click", function () {
            var panel = Number(button.dataset.panel);
            video.style.objectPosition = (panel * 50) + "% 50%";
            Array.prototype.forEach.call(button.parentNode.querySelectorAll("button"), function (b) {
                b.classList.toggle("chosen", b === button);
            });
        });
    });

    // The browser test reads the frame shown and the seek it asked for, and the decoded series.
    window.fscReport = {
        frameAt: frameAt, timeOf: timeOf, shownFrame: function () { return shown; },
        series: function () {
            return data.series.map(function (s) { return { name: s.name, frames: s.frames }; });
        }
    };
})();
