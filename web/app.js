// The page: opens drawing files and DXF files, converts each in the worker (the conversion the
// options ask for, and the SVG picture), shows the picture with pan, zoom and a switch per layer,
// the console transcript, and offers the results as downloads.
import { zipStore } from "./zip.js";

const $ = (id) => document.getElementById(id);
const view = $("view");
const files = [];       // {name, bytes, kind: "drawing" | "dxf", conversion, picture, error, busy}
let selected = -1;

// ---- the worker: one conversion at a time, in order ----

let worker = null;
let nextId = 1;
const pending = new Map();
let queue = Promise.resolve();

function startWorker() {
  worker = new Worker("worker.js");
  worker.onmessage = (event) => {
    const message = event.data;
    const job = pending.get(message.id);
    if (!job) return;
    if (message.type === "progress") {
      job.onProgress(message.done);
      return;
    }
    pending.delete(message.id);
    if (message.type === "done") job.resolve(message);
    else job.reject(new Error(message.reason));
  };
  worker.onerror = (event) => {
    // The worker script itself failed: every open job fails, a new worker takes the next.
    for (const job of pending.values()) job.reject(new Error(event.message || "the converter stopped"));
    pending.clear();
    worker = null;
  };
}

function run(request, onProgress) {
  const job = () => new Promise((resolve, reject) => {
    if (worker === null) startWorker();
    const id = nextId++;
    pending.set(id, { resolve, reject, onProgress });
    const bytes = request.bytes.slice(0);  // the file's copy stays here for the next run
    worker.postMessage({ ...request, id, bytes }, [bytes]);
  });
  const result = queue.then(job, job);
  queue = result.catch(() => {});
  return result;
}

// ---- options ----

function options() {
  return {
    dxfVersion: Number($("flavour").value),
    report: $("report").checked,
    extended: $("extended").checked,
    dark: $("dark").checked,
  };
}

// ---- opening and converting ----

function kindOf(name, bytes) {
  const lower = name.toLowerCase();
  if (lower.endsWith(".dwg")) return "drawing";
  if (lower.endsWith(".dxf")) return "dxf";
  // A drawing file starts with a line of text ended by a NUL byte; DXF is text throughout.
  return new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 64)).includes(0) ? "drawing" : "dxf";
}

function baseName(name) {
  const last = name.split(/[\\/]/).pop();
  const dot = last.lastIndexOf(".");
  return dot > 0 ? last.slice(0, dot) : last;
}

function outputName(file) {
  return baseName(file.name) + (file.kind === "drawing" ? ".dxf" : ".dwg");
}

// The errors of a transcript: its "!!!! " lines and the DXF reader's line-numbered messages.
function errorsOf(transcript) {
  return transcript.split("\n").filter((line) => line.startsWith("!!!!") || /^\d+: /.test(line));
}

// Why a conversion stopped: its errors, or the transcript's last line.
function errorOf(transcript) {
  const errors = errorsOf(transcript);
  if (errors.length) return errors.join("\n");
  return transcript.split("\n").filter((line) => line.trim() !== "").pop() || "the conversion stopped";
}

let progressTimer = 0;

function showProgress(done) {
  const bar = $("progress");
  bar.value = done;
  // A bar only for work long enough to notice.
  if (bar.hidden && !progressTimer) progressTimer = setTimeout(() => { bar.hidden = false; }, 200);
}

function hideProgress() {
  clearTimeout(progressTimer);
  progressTimer = 0;
  $("progress").hidden = true;
}

async function convertFile(file) {
  const o = options();
  file.busy = true;
  file.error = null;
  renderFiles();
  try {
    $("status").textContent = `Converting ${file.name}…`;
    file.conversion = await run({ ...o, bytes: file.bytes, direction: file.kind === "drawing" ? "A" : "D" },
      showProgress);
    if (file.conversion.status !== 0) {
      file.error = errorOf(file.conversion.transcript);
      file.picture = null;
    } else {
      file.picture = await run({ ...o, bytes: file.bytes, direction: "S" }, showProgress);
      if (file.picture.status !== 0) file.error = errorOf(file.picture.transcript);
    }
  } catch (error) {
    file.error = `The converter stopped: ${error.message}`;
  } finally {
    hideProgress();
  }
  if (files[selected] === file) {
    // Putting a large picture into the page takes the page's own time: say so first.
    $("status").textContent = `Drawing ${file.name}…`;
    await nextFrame();
    show(file);
  }
  $("status").textContent = "";
  file.busy = false;
  renderFiles();
  updateDownloads();
}

// Resolves once the page has painted what was changed before.
function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

async function openFiles(list) {
  const opened = [];
  for (const entry of list) {
    let bytes = entry.bytes;
    try {
      if (!bytes) bytes = await entry.file.arrayBuffer();
    } catch (error) {
      // Too large for the browser to hold, or gone from the disk since it was chosen.
      showMessage(`Cannot open ${entry.name}: ${error.message}`);
      continue;
    }
    const file = { name: entry.name, bytes, kind: kindOf(entry.name, bytes), conversion: null, picture: null,
      error: null, busy: false };
    files.push(file);
    opened.push(file);
  }
  if (opened.length) select(files.indexOf(opened[0]));
  for (const file of opened) await convertFile(file);
}

async function openUrl(address) {
  const url = new URL(address, location.href);
  const name = decodeURIComponent(url.pathname.split("/").pop() || "drawing");
  if (url.origin !== location.origin) {
    showMessage(`Not opened: ${address} is not on this site.`);
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    await openFiles([{ name, bytes: await response.arrayBuffer() }]);
  } catch (error) {
    showMessage(`Cannot open ${address}: ${error.message}`);
  }
}

// ---- showing a file ----

function showMessage(text) {
  const box = $("message");
  box.textContent = text || "";
  box.hidden = !text;
}

function renderFiles() {
  const list = $("files");
  list.replaceChildren();
  files.forEach((file, index) => {
    const item = document.createElement("li");
    item.textContent = file.name;
    item.title = file.error || "";
    item.classList.toggle("selected", index === selected);
    item.classList.toggle("failed", !!file.error);
    item.classList.toggle("busy", file.busy);
    item.onclick = () => select(index);
    list.append(item);
  });
}

function select(index) {
  selected = index;
  renderFiles();
  show(files[index]);
  updateDownloads();
}

function showConsole(file) {
  const panel = $("console");
  panel.replaceChildren();
  const add = (title, text) => {
    if (!text) return;
    panel.append(`— ${title} —\n`);
    for (const line of text.split(/(?<=\n)/)) {
      if (errorsOf(line).length) {
        const span = document.createElement("span");
        span.className = "error";
        span.textContent = line;
        panel.append(span);
      } else {
        panel.append(line);
      }
    }
    if (!text.endsWith("\n")) panel.append("\n");
  };
  if (file.conversion) add(`${file.name} to ${file.kind === "drawing" ? "DXF" : "drawing file"}`, file.conversion.transcript);
  if (file.picture) add(`${file.name} to SVG`, file.picture.transcript);
}

// The first lines of a list of errors; the console panel has them all.
function shortList(lines) {
  const SHOWN = 4;
  if (lines.length <= SHOWN) return lines.join("\n");
  return `${lines.slice(0, SHOWN).join("\n")}\n… and ${lines.length - SHOWN} more (see the console below)`;
}

function show(file) {
  view.replaceChildren();
  $("layers").replaceChildren();
  let message = "";
  if (file && file.error) {
    message = `Cannot read ${file.name}:\n${shortList(file.error.split("\n"))}`;
  } else if (file && file.conversion) {
    // Read to the end, with errors on the way: the result is there, the errors are shown too.
    const errors = errorsOf(file.conversion.transcript);
    if (errors.length) message = `${file.name} was read with errors:\n${shortList(errors)}`;
  }
  showMessage(message);
  if (!file) return;
  showConsole(file);
  if (!file.picture || file.picture.status !== 0) return;
  const text = new TextDecoder().decode(file.picture.output);
  const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
  const svg = parsed.documentElement;
  if (svg.nodeName !== "svg" || parsed.querySelector("parsererror")) {
    showMessage(`The picture of ${file.name} is not valid SVG.`);
    return;
  }
  view.append(document.adoptNode(svg));
  panZoom.attach(view.firstElementChild);
  showLayers(view.firstElementChild);
}

// Layers are groups with a class of their own (and an id): a switch hides every element of it.
function showLayers(svg) {
  const list = $("layers");
  const layers = new Map();
  for (const group of svg.querySelectorAll("g[class]")) {
    for (const name of group.classList) {
      if (!name.startsWith("layer") || name === "layer") continue;
      if (!layers.has(name)) layers.set(name, group.getAttribute("data-name") || name.replace(/^layer[-_]?/, ""));
    }
  }
  const order = (label) => (/^\d+$/.test(label) ? Number(label) : Infinity);
  const sorted = [...layers].sort(([, a], [, b]) => order(a) - order(b) || a.localeCompare(b));
  for (const [name, label] of sorted) {
    const item = document.createElement("li");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = true;
    box.dataset.layer = name;
    box.onchange = () => {
      for (const element of svg.getElementsByClassName(name)) element.style.display = box.checked ? "" : "none";
    };
    const tag = document.createElement("label");
    tag.append(box, " ", /^\d+$/.test(label) ? `Layer ${label}` : label);
    item.append(tag);
    list.append(item);
  }
}

// ---- pan and zoom: the view box of the picture follows mouse, wheel and touch ----

const panZoom = {
  svg: null,
  home: null,
  box: null,
  pointers: new Map(),

  attach(svg) {
    this.svg = svg;
    this.pointers.clear();
    const base = svg.viewBox.baseVal;
    if (base && base.width > 0 && base.height > 0) {
      this.home = { x: base.x, y: base.y, w: base.width, h: base.height };
    } else {
      const box = svg.getBBox();
      this.home = { x: box.x, y: box.y, w: box.width || 1, h: box.height || 1 };
    }
    this.fit();
  },
  apply() {
    const { x, y, w, h } = this.box;
    this.svg.setAttribute("viewBox", `${x} ${y} ${w} ${h}`);
  },
  fit() {
    if (!this.svg) return;
    this.box = { ...this.home };
    this.apply();
  },
  // The picture's coordinates of a point of the screen.
  toPicture(clientX, clientY) {
    const matrix = this.svg.getScreenCTM();
    if (!matrix) return { x: 0, y: 0 };
    const point = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
    return { x: point.x, y: point.y };
  },
  // Zooms by factor (below 1: closer) about a point of the screen.
  zoom(factor, clientX, clientY) {
    if (!this.svg) return;
    const at = this.toPicture(clientX, clientY);
    const box = this.box;
    // Stay within a range where the numbers keep their meaning.
    const w = Math.min(Math.max(box.w * factor, this.home.w * 1e-6), this.home.w * 1e3);
    const actual = w / box.w;
    this.box = { x: at.x - (at.x - box.x) * actual, y: at.y - (at.y - box.y) * actual, w, h: box.h * actual };
    this.apply();
  },
  pan(dx, dy) {
    const matrix = this.svg.getScreenCTM();
    if (!matrix) return;
    this.box.x -= dx / matrix.a;
    this.box.y -= dy / matrix.d;
    this.apply();
  },
  zoomAtCentre(factor) {
    const rect = view.getBoundingClientRect();
    this.zoom(factor, rect.left + rect.width / 2, rect.top + rect.height / 2);
  },
};

view.addEventListener("wheel", (event) => {
  if (!panZoom.svg) return;
  event.preventDefault();
  const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
  panZoom.zoom(Math.exp(event.deltaY * lines * 0.0015), event.clientX, event.clientY);
}, { passive: false });

view.addEventListener("pointerdown", (event) => {
  if (!panZoom.svg) return;
  // A mouse and fingers never act together: a new kind of pointer starts afresh.
  if ([...panZoom.pointers.values()].some((pointer) => pointer.type !== event.pointerType)) panZoom.pointers.clear();
  view.setPointerCapture(event.pointerId);
  panZoom.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY, type: event.pointerType });
  view.classList.add("dragging");
});

view.addEventListener("pointermove", (event) => {
  const pointers = panZoom.pointers;
  const last = pointers.get(event.pointerId);
  if (!last) return;
  if (pointers.size === 1) {
    panZoom.pan(event.clientX - last.x, event.clientY - last.y);
  } else if (pointers.size === 2) {
    // Pinch: the two fingers' distance sets the zoom, their midpoint moves the picture.
    const other = [...pointers.entries()].find(([id]) => id !== event.pointerId)[1];
    const before = Math.hypot(last.x - other.x, last.y - other.y);
    const after = Math.hypot(event.clientX - other.x, event.clientY - other.y);
    const midX = (event.clientX + other.x) / 2;
    const midY = (event.clientY + other.y) / 2;
    panZoom.pan((event.clientX - last.x) / 2, (event.clientY - last.y) / 2);
    if (before > 0 && after > 0) panZoom.zoom(before / after, midX, midY);
  }
  pointers.set(event.pointerId, { x: event.clientX, y: event.clientY, type: event.pointerType });
});

// Touches on the picture are the page's own: no scrolling or zooming of the whole page.
for (const type of ["touchstart", "touchmove"]) {
  view.addEventListener(type, (event) => event.preventDefault(), { passive: false });
}

for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) {
  view.addEventListener(type, (event) => {
    panZoom.pointers.delete(event.pointerId);
    if (panZoom.pointers.size === 0) view.classList.remove("dragging");
  });
}

$("fit").onclick = () => panZoom.fit();
$("zoom-in").onclick = () => panZoom.zoomAtCentre(1 / 1.5);
$("zoom-out").onclick = () => panZoom.zoomAtCentre(1.5);
window.addEventListener("resize", () => panZoom.svg && panZoom.apply());

// ---- downloads ----

function save(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function updateDownloads() {
  const file = files[selected];
  const output = $("download-output");
  output.textContent = file && file.kind === "dxf" ? "Download drawing file" : "Download DXF";
  output.disabled = !(file && file.conversion && file.conversion.status === 0);
  $("download-svg").disabled = !(file && file.picture && file.picture.status === 0);
  $("download-all").disabled = !files.some((f) => f.conversion && f.conversion.status === 0);
}

$("download-output").onclick = () => {
  const file = files[selected];
  save(outputName(file), file.conversion.output, file.kind === "drawing" ? "image/vnd.dxf" : "application/octet-stream");
};
$("download-svg").onclick = () => {
  const file = files[selected];
  save(baseName(file.name) + ".svg", file.picture.output, "image/svg+xml");
};
$("download-all").onclick = () => {
  const entries = [];
  const taken = new Set();
  const unique = (name) => {
    let candidate = name;
    for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = name.replace(/(\.[^.]*)?$/, `-${n}$1`);
    taken.add(candidate.toLowerCase());
    return candidate;
  };
  for (const file of files) {
    if (file.conversion && file.conversion.status === 0) {
      entries.push({ name: unique(outputName(file)), data: new Uint8Array(file.conversion.output) });
    }
    if (file.picture && file.picture.status === 0) {
      entries.push({ name: unique(baseName(file.name) + ".svg"), data: new Uint8Array(file.picture.output) });
    }
  }
  save("duxo-results.zip", zipStore(entries), "application/zip");
};

// ---- options change: every open file is converted again ----

for (const id of ["flavour", "report", "extended", "dark"]) {
  $(id).onchange = async () => {
    for (const file of files) await convertFile(file);
  };
}

// ---- opening: chooser, drag and drop, ?file= ----

$("chooser").onchange = (event) => {
  const chosen = [...event.target.files].map((file) => ({ name: file.name, file }));
  event.target.value = "";
  openFiles(chosen);
};

let dragDepth = 0;
window.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth++;
  $("drop-target").hidden = false;
});
window.addEventListener("dragleave", () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    $("drop-target").hidden = true;
  }
});
window.addEventListener("dragover", (event) => event.preventDefault());
window.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  $("drop-target").hidden = true;
  const dropped = [...event.dataTransfer.files].map((file) => ({ name: file.name, file }));
  openFiles(dropped);
});

if ("serviceWorker" in navigator) {
  navigator.serviceWorker.register("sw.js").catch(() => {});
}

const wanted = new URLSearchParams(location.search).get("file");
if (wanted) openUrl(wanted);
