// Prints what mdb-reader reads of a Jet file, as JSON on stdout:
//   node read-table.mjs FILE            {"tables": [names of the user tables]}
//   node read-table.mjs FILE TABLE      {"rowCount": n, "columns": [{"name", "type"}],
//                                        "rows": [[value, ...], ...]}
// Rows come in mdb-reader's order, values in the columns' order: null as
// null, text as text, numbers as JSON numbers (shortest form that reads back
// as the same double), booleans as booleans, byte data (binary, ole) as
// upper-case hex, dates as milliseconds since 1970-01-01 UTC (null for a
// date mdb-reader cannot form), currency, numeric and bigint as mdb-reader's
// own text. A failure prints its message on stderr and exits 1.
import { readFileSync } from 'node:fs';
import MDBReader from 'mdb-reader';

function shown(value) {
  if (value === null || value === undefined) return null;
  if (Buffer.isBuffer(value)) return value.toString('hex').toUpperCase();
  if (value instanceof Date) {
    const ms = value.getTime();
    return Number.isNaN(ms) ? null : ms;
  }
  if (typeof value === 'bigint') return value.toString();
  return value;
}

try {
  const [file, tableName] = process.argv.slice(2);
  if (!file) throw new Error('usage: read-table.mjs FILE [TABLE]');
  const reader = new MDBReader(readFileSync(file));
  let answer;
  if (tableName === undefined) {
    answer = { tables: reader.getTableNames() };
  } else {
    const table = reader.getTable(tableName);
    const columns = table.getColumns();
    const names = columns.map((c) => c.name);
    const rows = table.getData().map((row) => names.map((n) => shown(row[n])));
    answer = {
      rowCount: table.rowCount,
      columns: columns.map((c) => ({ name: c.name, type: c.type })),
      rows,
    };
  }
  process.stdout.write(JSON.stringify(answer));
} catch (e) {
  process.stderr.write(`${e && e.message ? e.message : e}\n`);
  process.exit(1);
}
