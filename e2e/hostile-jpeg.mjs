// A JPEG made to cost a decoder its time: progressive, in as many scans as the format allows (one
// for the DC values of its three colour planes, then for each plane and each of the 63 AC
// coefficients a first scan at the lowest precision and ten that refine it: 2,080 scans). Each scan
// is a pass over every block of its plane, yet the file stays small, every coefficient being zero
// and sent as runs of empty blocks: at 4096 × 4096 about 160 KB, which kept a core busy for over
// 20 seconds wherever it was decoded whole. tests/support/pictures.cc makes the same file.

function segment(marker, data) {
  const head = Buffer.from([0xff, marker, (data.length + 2) >> 8, (data.length + 2) & 0xff]);
  return Buffer.concat([head, Buffer.from(data)]);
}

// Entropy-coded data, most significant bit first, a zero byte after every 0xFF, ended with ones.
class Bits {
  constructor() {
    this.bytes = [];
    this.pending = 0;
    this.count = 0;
  }

  put(code, length) {
    for (let i = length - 1; i >= 0; i--) {
      this.pending = (this.pending << 1) | ((code >> i) & 1);
      if (++this.count === 8) {
        this.bytes.push(this.pending);
        if (this.pending === 0xff) this.bytes.push(0);
        this.pending = 0;
        this.count = 0;
      }
    }
  }

  finish() {
    while (this.count !== 0) this.put(1, 1);
    return Buffer.from(this.bytes);
  }
}

/** The JPEG of `width` × `height` grey pixels in 2,080 scans. */
export function manyScanJpeg(width = 4096, height = 4096) {
  const parts = [Buffer.from([0xff, 0xd8])];
  parts.push(segment(0xdb, [0, ...new Array(64).fill(1)]));
  const frame = [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3];
  for (const plane of [1, 2, 3]) frame.push(plane, 0x11, 0);
  parts.push(segment(0xc2, frame));
  // DC: one code, "0", for no difference. AC: 4-bit codes 0 to 14 for the runs of 2^n empty blocks.
  const tables = [0x00, 1, ...new Array(15).fill(0), 0];
  tables.push(0x10, 0, 0, 0, 15, ...new Array(12).fill(0));
  for (let n = 0; n <= 14; n++) tables.push(n << 4);
  parts.push(segment(0xc4, tables));

  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  parts.push(segment(0xda, [3, 1, 0, 2, 0, 3, 0, 0, 0, 0]));
  const dc = new Bits();
  for (let i = 0; i < 3 * blocks; i++) dc.put(0, 1);
  parts.push(dc.finish());
  const empty = new Bits();
  for (let left = blocks; left > 0;) {
    const run = Math.min(left, 32767);
    const n = Math.floor(Math.log2(run));
    empty.put(n, 4);
    empty.put(run - 2 ** n, n);
    left -= run;
  }
  const emptyData = empty.finish();
  for (const plane of [1, 2, 3]) {
    for (let k = 1; k <= 63; k++) {
      for (let low = 10; low >= 0; low--) {
        const high = low === 10 ? 0 : low + 1;
        parts.push(segment(0xda, [1, plane, 0, k, k, (high << 4) | low]));
        parts.push(emptyData);
      }
    }
  }
  parts.push(Buffer.from([0xff, 0xd9]));
  return Buffer.concat(parts);
}
