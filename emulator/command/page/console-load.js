// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The load chart of the console's page: requests a second by operation, with
// failures marked, and the p50 and p99 durations, over the last minutes. It
// is drawn on canvas from the events that the page reads; its summary says
// the same in words.
'use strict';

const LOAD_WINDOW_SECONDS = 120;
const DURATION_BUCKET_SECONDS = 5;
const LOAD_COLOURS = ['#2e90fa', '#12b76a', '#f79009', '#7a5af8', '#ee46bc', '#06aed4', '#667085', '#a15c07'];
const FAILURE_COLOUR = '#d92d20';
const P50_COLOUR = '#1570ef';
const P99_COLOUR = '#b42318';

// The value at the nearest rank of share (0.5, 0.99) in sorted values.
function percentile(sorted, share) {
  return sorted[Math.max(0, Math.ceil(share * sorted.length) - 1)];
}

class LoadChart {
  constructor(rateCanvas, durationCanvas, legend, summary) {
    this.rateCanvas = rateCanvas;
    this.durationCanvas = durationCanvas;
    this.legend = legend;
    this.summary = summary;
    this.operations = [];
    this.seconds = new Map(); // second -> {requests: Map(operation -> count), failed}
    this.durations = new Map(); // bucket's first second -> [ms]
    this.latest = 0;
  }

  setOperations(operations) {
    this.operations = operations;
    this.legend.replaceChildren(...operations.map((operation, i) => {
      const item = document.createElement('span');
      const swatch = document.createElement('i');
      swatch.style.background = LOAD_COLOURS[i % LOAD_COLOURS.length];
      item.append(swatch, operation);
      return item;
    }));
  }

  second(time) {
    const second = Math.floor(time / 1000);
    this.latest = Math.max(this.latest, time);
    if (!this.seconds.has(second)) this.seconds.set(second, {requests: new Map(), failed: 0});
    return this.seconds.get(second);
  }

  request(operation, time) {
    if (isNaN(time)) return;
    const requests = this.second(time).requests;
    requests.set(operation, (requests.get(operation) || 0) + 1);
  }

  outcome(time, failed, durationMs) {
    if (isNaN(time)) return;
    if (failed) this.second(time).failed += 1;
    if (durationMs === undefined || isNaN(durationMs)) return;
    const bucket = Math.floor(time / 1000 / DURATION_BUCKET_SECONDS) * DURATION_BUCKET_SECONDS;
    if (!this.durations.has(bucket)) this.durations.set(bucket, []);
    this.durations.get(bucket).push(durationMs);
  }

  // The last second the chart shows, and drops what fell out of its window.
  end() {
    const last = Math.floor(Math.max(Date.now(), this.latest) / 1000);
    for (const second of this.seconds.keys()) if (second <= last - LOAD_WINDOW_SECONDS) this.seconds.delete(second);
    for (const bucket of this.durations.keys()) {
      if (bucket + DURATION_BUCKET_SECONDS <= last - LOAD_WINDOW_SECONDS) this.durations.delete(bucket);
    }
    return last;
  }

  draw() {
    const last = this.end();
    this.drawRates(last);
    this.drawDurations(last);
    this.describe();
  }

  static prepare(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth, height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const context = canvas.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.font = '11px system-ui, sans-serif';
    return {context, width, height};
  }

  // The frame: a scale on the left up to top, the window's minutes below.
  static axes(context, width, height, top) {
    const left = 40, bottom = height - 16;
    context.strokeStyle = '#d0d5dd';
    context.fillStyle = '#5b6472';
    context.lineWidth = 1;
    context.textAlign = 'right';
    context.textBaseline = 'middle';
    for (const share of [0, 0.5, 1]) {
      const y = Math.round(bottom - share * (bottom - 8)) + 0.5;
      context.beginPath();
      context.moveTo(left, y);
      context.lineTo(width, y);
      context.stroke();
      context.fillText(String(Math.round(top * share)), left - 4, y);
    }
    context.textAlign = 'center';
    context.textBaseline = 'top';
    for (let minutes = LOAD_WINDOW_SECONDS / 60; minutes >= 0; --minutes) {
      const x = left + (1 - minutes * 60 / LOAD_WINDOW_SECONDS) * (width - left);
      context.fillText(minutes ? '-' + minutes + ' min' : 'now', Math.min(Math.max(x, left + 16), width - 14), bottom + 3);
    }
    return {left, bottom, plotHeight: bottom - 8};
  }

  static scaleTop(value) {
    const steps = [2, 4, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000];
    return steps.find((step) => step >= value) || value;
  }

  drawRates(last) {
    const {context, width, height} = LoadChart.prepare(this.rateCanvas);
    let highest = 1;
    for (const {requests, failed} of this.seconds.values()) {
      let total = 0;
      for (const count of requests.values()) total += count;
      highest = Math.max(highest, total, failed);
    }
    const top = LoadChart.scaleTop(highest);
    const {left, bottom, plotHeight} = LoadChart.axes(context, width, height, top);
    const barWidth = (width - left) / LOAD_WINDOW_SECONDS;
    for (const [second, {requests, failed}] of this.seconds) {
      const x = left + (second - (last - LOAD_WINDOW_SECONDS + 1)) * barWidth;
      let y = bottom;
      this.operations.forEach((operation, i) => {
        const count = requests.get(operation) || 0;
        if (!count) return;
        const barHeight = count / top * plotHeight;
        context.fillStyle = LOAD_COLOURS[i % LOAD_COLOURS.length];
        context.fillRect(x, y - barHeight, Math.max(1, barWidth - 0.5), barHeight);
        y -= barHeight;
      });
      if (failed) {
        // A red mark at the height of the failures, over the bar.
        const markY = bottom - failed / top * plotHeight;
        context.fillStyle = FAILURE_COLOUR;
        context.beginPath();
        context.moveTo(x + barWidth / 2, markY);
        context.lineTo(x + barWidth / 2 - 4, markY - 6);
        context.lineTo(x + barWidth / 2 + 4, markY - 6);
        context.closePath();
        context.fill();
      }
    }
  }

  percentiles() {
    return [...this.durations.entries()].sort((a, b) => a[0] - b[0]).map(([bucket, values]) => {
      const sorted = [...values].sort((a, b) => a - b);
      return {bucket, p50: percentile(sorted, 0.5), p99: percentile(sorted, 0.99)};
    });
  }

  drawDurations(last) {
    const {context, width, height} = LoadChart.prepare(this.durationCanvas);
    const points = this.percentiles();
    const top = LoadChart.scaleTop(Math.max(1, ...points.map((point) => point.p99)));
    const {left, bottom, plotHeight} = LoadChart.axes(context, width, height, top);
    const xOf = (bucket) => left + (bucket + DURATION_BUCKET_SECONDS / 2 - (last - LOAD_WINDOW_SECONDS + 1))
      / LOAD_WINDOW_SECONDS * (width - left);
    for (const [key, colour] of [['p99', P99_COLOUR], ['p50', P50_COLOUR]]) {
      context.strokeStyle = colour;
      context.fillStyle = colour;
      context.lineWidth = 2;
      context.beginPath();
      points.forEach((point, i) => {
        const x = xOf(point.bucket), y = bottom - point[key] / top * plotHeight;
        if (i === 0) context.moveTo(x, y); else context.lineTo(x, y);
      });
      context.stroke();
      for (const point of points) {
        context.fillRect(xOf(point.bucket) - 2, bottom - point[key] / top * plotHeight - 2, 4, 4);
      }
    }
  }

  // The same in words, for people who read rather than look, and for tests.
  describe() {
    const totals = new Map();
    let failed = 0;
    for (const second of this.seconds.values()) {
      for (const [operation, count] of second.requests) totals.set(operation, (totals.get(operation) || 0) + count);
      failed += second.failed;
    }
    const requests = [...totals.values()].reduce((sum, count) => sum + count, 0);
    const all = [...this.durations.values()].flat().sort((a, b) => a - b);
    let text = `last ${LOAD_WINDOW_SECONDS / 60} min: ${requests} requests, ${failed} failed`;
    if (all.length) text += `; p50 ${percentile(all, 0.5)} ms, p99 ${percentile(all, 0.99)} ms`;
    this.summary.textContent = text;
    this.summary.dataset.requests = JSON.stringify(Object.fromEntries(totals));
    this.summary.dataset.failed = String(failed);
  }
}
