// Exits 0 when every package the lock file names is installed in
// node_modules at the version it names, 1 otherwise: scripts/install-deps
// runs `npm ci` only then.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const lock = JSON.parse(readFileSync(join(here, 'package-lock.json'), 'utf8'));
for (const [path, entry] of Object.entries(lock.packages)) {
  if (path === '') continue;
  let installed;
  try {
    installed = JSON.parse(readFileSync(join(here, path, 'package.json'), 'utf8'));
  } catch {
    process.exit(1);
  }
  if (installed.version !== entry.version) process.exit(1);
}
