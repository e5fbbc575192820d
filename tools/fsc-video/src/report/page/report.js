// SPDX-License-Identifier: Apache-2.0
// The report page's behaviour: a cursor on every plot follows the video's current frame, a
// click on a frame of a plot seeks the video there, and the row profile shows the current
// frame's boundary scales and band values. Its data is the JSON block #report-data; it loads
// nothing.
(function () {
    "use strict";
    var SVG = "http://www.w3.org/2000/svg";
    var data = JSON.parse(document.getElementById("report-data").textContent);
    var video = document.getElementById("report-video");
    var frameText = document.getElementById("current-frame");
    var plots = [];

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

    // Without a video (a capture alone) a click still picks the frame the plots show.
    function seek(frame) {
        if (video) {
            video.pause();
            video.currentTime = timeOf(frame);
        }
        show(frame);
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

    function setUpFramePlot(id, places) {
        var holder = document.getElementById(id);
        if (!holder || !places) {
            return;
        }
        var svg = holder.querySelector("svg");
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
            var boundaries = data.profile[frame];
            if (!boundaries) {
                return;
            }
            var points = [];
            boundaries.forEach(function (v, i) {
                if (v === null || !isFinite(v)) {
                    return;
                }
                var x = xOf(place, data.frameHeight * i / (boundaries.length - 1));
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
        });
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
    }

    setUpFramePlot("magnification-plot", data.magnificationPlaces);
    setUpFramePlot("dac-plot", data.dacPlaces);
    setUpProfile();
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
    // The browser test reads the frame shown and the seek it asked for.
    window.fscReport = { frameAt: frameAt, timeOf: timeOf, shownFrame: function () { return shown; } };
})();
