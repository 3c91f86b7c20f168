// Runs conversions off the page's thread. A message {id, direction, bytes, dxfVersion, report,
// extended, dark} is answered by progress messages {id, type: "progress", done} and one
// {id, type: "done", status, transcript, output} (output an ArrayBuffer), or {id, type: "failed",
// reason} when the module itself broke; a broken module is replaced before the next conversion.
importScripts("duxo.js");

let duxo = null;

function module() {
  if (duxo === null) duxo = createDuxo();
  return duxo;
}

function bytesAt(M, pointer, size) {
  return M.HEAPU8.slice(pointer, pointer + size);
}

async function convert(message) {
  const M = await module();
  let lastShown = -1;
  M.onProgress = (done) => {
    const percent = Math.floor(done * 100);
    if (percent === lastShown) return;
    lastShown = percent;
    postMessage({ id: message.id, type: "progress", done });
  };
  const input = new Uint8Array(message.bytes);
  const pointer = M._malloc(Math.max(input.length, 1));
  if (pointer === 0) throw new Error("no memory left for the input");
  M.HEAPU8.set(input, pointer);
  let result = 0;
  try {
    result = M._duxo_web_convert(message.direction.charCodeAt(0), pointer, input.length, message.dxfVersion,
      message.report ? 1 : 0, message.extended ? 1 : 0, message.dark ? 1 : 0);
  } finally {
    M._free(pointer);
  }
  if (result === 0) throw new Error("the converter ran out of memory");
  const status = M._duxo_web_status(result);
  const transcript = new TextDecoder("latin1").decode(
    bytesAt(M, M._duxo_web_transcript(result), M._duxo_web_transcript_size(result)));
  const output = bytesAt(M, M._duxo_web_output(result), M._duxo_web_output_size(result));
  M._duxo_web_release(result);
  postMessage({ id: message.id, type: "done", status, transcript, output: output.buffer }, [output.buffer]);
}

onmessage = async (event) => {
  try {
    await convert(event.data);
  } catch (error) {
    duxo = null;
    postMessage({ id: event.data.id, type: "failed", reason: String(error && error.message || error) });
  }
};
