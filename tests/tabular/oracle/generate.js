// Writes the expected display texts of the number-format renderer and of typed input, as numfmt
// renders them, for the tabular tests. Run with `npm ci && npm run generate`.
'use strict';
const numfmt = require('numfmt');

const numbers = [0, 1, -1, 0.5, -0.5, 0.1, 3.14159265358979, 1234567.891, -1234.5678, 1e20, 1.5e-10,
  123456789012, 0.000123456, 1 / 3, 100000000000, 45306.4375, 45306.75, 0.999999, 2.5, 36.125, 1e15,
  12345678901, 0.0001, 9.99999999999e10];
const formats = [
  'General', '0', '0.00', '#,##0', '#,##0.00', '0%', '0.00%', '0.00E+00', '##0.0E+0', '0.0E+00',
  '# ?/?', '# ??/??', '?/?', '# ?/8', '0.0#', '#.##', '#', '000.000', '$#,##0.00', '#,##0.00_);(#,##0.00)',
  '#,##0.00_);[Red](#,##0.00)', '[Red]0.00', '0.00;-0.00;"zero"', '0;[Blue]0', '[>=100]"big" 0;[<0]"neg" 0;0',
  '[<=1]0.000;0.0', 'yyyy-mm-dd', 'm/d/yyyy', 'd-mmm-yy', 'mmmm d, yyyy', 'dddd, mmmm dd', 'ddd mmm',
  'h:mm AM/PM', 'h:mm:ss', '[h]:mm:ss', '[mm]:ss', 'mm:ss.0', 'yyyy-mm-dd hh:mm:ss',
  'm/d/yy h:mm', '"Total: "0', '0" units"', '0.0,,', '#,##0,', '\\$0', '000-00-0000', 'General" kg"',
  '0.00;@', '@', '0_)', '* #,##0', '#,##0 ;(#,##0)', '0.0%;-0.0%', '[$-409]m/d/yyyy', '[$$-409]#,##0.00',
  'yy', 'mmmmm', 's.00', 'dd/mm/yyyy hh:mm', '#?/?', '0 ??/??',
];
const texts = ['abc', 'x y'];
const textFormats = ['General', '@', '0.00;-0.00;0;"["@"]"', '0.00', '"pre-"@'];

// Cases where numfmt departs from what a spreadsheet shows, left out of the fixture:
// - dates before day 0, past 9999-12-31, or a hair before midnight (numfmt's date and time parts
//   disagree there);
// - 1e20 under fixed, percent and fraction codes (numfmt prints float artefacts such as "1e+22%");
// - fractions where numfmt's approximation is not the closest one for the denominator digits
//   (pi under "# ??/??" is 3 14/99, not 3 1/7) or rounds up to "1/1";
// - General for 99999999999.9 (numfmt truncates to 99999999999 instead of rounding to 1E+11);
// - "##0.0E+0" for 0.999999 (numfmt shows 1000.0E-3 instead of carrying to 1.0E+0);
// - "A/P" (numfmt writes AM/PM) and locale-tagged currency (numfmt switches to German separators).
const isDateFormat = (f) => numfmt.isDateFormat(f);
const skipped = (f, v) => {
  if (isDateFormat(f) && (v < 0 || v > 2958465 || v === 0.999999)) return true;
  if (v === 1e20 && !/^(General|0\.0*E\+0+|##0\.0E\+0)$/.test(f)) return true;
  if (f.includes('/') && !isDateFormat(f) && (v === 0.999999 || v === 0.1 || v === 3.14159265358979 || v === 1e-10 * 1.5)) return true;
  if (/General|^@$/.test(f) && v === 9.99999999999e10) return true;
  if (f === '##0.0E+0' && v === 0.999999) return true;
  return false;
};
const format = [];
for (const f of formats) {
  for (const v of numbers) {
    if (skipped(f, v)) continue;
    format.push({ format: f, value: v, text: numfmt.format(f, v, { locale: 'en' }) });
  }
}
for (const f of textFormats) {
  for (const v of texts) format.push({ format: f, value: v, text: numfmt.format(f, v, { locale: 'en' }) });
}
for (const f of ['General', '0.00', '"yes";"yes";"no"']) {
  for (const v of [true, false]) format.push({ format: f, value: v, text: numfmt.format(f, v, { locale: 'en' }) });
}

// Typed inputs whose reading does not depend on today's date (no year-less dates).
const inputs = ['0012', '12%', '12.5%', '-12%', '$1,234.5', '$-5', '-$5', '1,234', '1,234,567.25', '1e3', '1.5e-3',
  '-1.5E+4', '2024-01-15', '1/15/2024', '13:45', '1:30 PM', '12:30:45', '2024-01-15 10:30', 'Jan 15, 2024',
  '15-Jan-2024', '15 January 2024', 'true', 'FALSE', 'True', '-5', '(5)', '.5', '5.', '+5', '3.25', 'abc', '1 000',
  '15/1/2024', '3/4/5', '12 apples', '1-2-3', '0', '-0', '1e400', '00:00', '25:10', '1:2:3', '10:30 am',
  '2024-02-30', '1900-02-28', '1900-03-01', '12/31/1999 23:59', '7.', '$.5', '1.234.5', '-', '%', '$'];
const input = [];
for (const s of inputs) {
  const p = numfmt.parseValue(s, { locale: 'en' });
  let text;
  if (p == null) text = s;
  else text = numfmt.format(p.z || 'General', p.v, { locale: 'en' });
  input.push({ input: s, text });
}

process.stdout.write(JSON.stringify({ generator: 'numfmt ' + require('./package-lock.json').packages['node_modules/numfmt'].version, format, input }, null, 1) + '\n');
