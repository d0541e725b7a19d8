/* jet-index-walk: what libmdb reads of the indexes of one table of a Jet
 * file, for the tests' index check.
 *
 *   jet-index-walk FILE TABLE
 *
 * prints, one record a line, fields separated by tabs:
 *   table  NAME  ROWS-IN-TDEF
 *   row    PAGE  ROW                          every live row, in table-scan order
 *   index  NUMBER  TYPE  FLAGS  FIRST-PAGE  NAME  KEY-COLUMN...
 *   entry  PAGE  ROW  LEAF-PAGE  LIVE  KEY-VALUE...
 * Each index line is followed by its entries in the order libmdb walks the
 * index (its leaf pages in order, then the tail pages): the row each entry
 * points at, the leaf page it was found on, whether that is a live row
 * (1) or not (0), and for a live row the values of the index's key columns
 * in that row as libmdb shows them (\N for null or empty; backslash, tab,
 * CR and LF escaped as \\ \t \r \n). TYPE is 1 for a primary key, 2 for a
 * foreign key's index (sharing another's pages), 0 otherwise.
 * Exits 1 with a message on stderr when the file or table cannot be read.
 */

#include <mdbtools.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef struct {
	guint32 pg;
	guint16 row;
	char **values; /* one per column, NULL for null */
} LiveRow;

static void print_escaped(const char *s)
{
	if (!s) {
		fputs("\\N", stdout);
		return;
	}
	for (; *s; s++) {
		switch (*s) {
		case '\\': fputs("\\\\", stdout); break;
		case '\t': fputs("\\t", stdout); break;
		case '\n': fputs("\\n", stdout); break;
		case '\r': fputs("\\r", stdout); break;
		default: putchar(*s);
		}
	}
}

static int compare_rows(const void *a, const void *b)
{
	const LiveRow *x = a, *y = b;
	if (x->pg != y->pg)
		return x->pg < y->pg ? -1 : 1;
	return (int)x->row - (int)y->row;
}

/* rows sorted by place (compare_rows) */
static const LiveRow *find_row(const LiveRow *rows, size_t count, guint32 pg, guint16 row)
{
	const LiveRow key = { pg, row, NULL };
	return bsearch(&key, rows, count, sizeof(LiveRow), compare_rows);
}

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s FILE TABLE\n", argv[0]);
		return 2;
	}
	MdbHandle *mdb = mdb_open(argv[1], MDB_NOFLAGS);
	if (!mdb) {
		fprintf(stderr, "%s: not a Jet file libmdb can open\n", argv[1]);
		return 1;
	}
	if (!mdb_read_catalog(mdb, MDB_ANY)) {
		fprintf(stderr, "%s: libmdb cannot read the catalog\n", argv[1]);
		mdb_close(mdb);
		return 1;
	}
	MdbTableDef *table = mdb_read_table_by_name(mdb, argv[2], MDB_TABLE);
	if (!table) {
		fprintf(stderr, "%s: no table %s\n", argv[1], argv[2]);
		mdb_close(mdb);
		return 1;
	}
	mdb_read_columns(table);
	mdb_read_indices(table);
	mdb_rewind_table(table);

	const unsigned int ncols = table->num_cols;
	char **bound = calloc(ncols, sizeof(char *));
	int *lens = calloc(ncols, sizeof(int));
	for (unsigned int c = 0; c < ncols; c++) {
		bound[c] = malloc(MDB_BIND_SIZE);
		mdb_bind_column(table, (int)c + 1, bound[c], &lens[c]);
	}

	printf("table\t%s\t%u\n", table->name, table->num_rows);
	size_t count = 0, capacity = 64;
	LiveRow *rows = malloc(capacity * sizeof(LiveRow));
	while (mdb_fetch_row(table)) {
		if (count == capacity) {
			capacity *= 2;
			rows = realloc(rows, capacity * sizeof(LiveRow));
		}
		LiveRow *r = &rows[count++];
		r->pg = table->cur_phys_pg;
		r->row = (guint16)(table->cur_row - 1);
		r->values = calloc(ncols, sizeof(char *));
		for (unsigned int c = 0; c < ncols; c++)
			r->values[c] = lens[c] > 0 ? strdup(bound[c]) : NULL;
	}

	/* Moved rows: each lookup of the table's data pages names the new home
	 * of the row whose place it is. */
	struct stat st;
	const guint32 pages = stat(argv[1], &st) == 0 ? (guint32)(st.st_size / mdb->fmt->pg_size) : 0;
	for (guint32 pg = 1; pg < pages; pg++) {
		if (!mdb_read_pg(mdb, pg))
			break;
		if (mdb->pg_buf[0] != 0x01 || mdb_get_int32(mdb->pg_buf, 4) != (long)table->entry->table_pg)
			continue;
		const unsigned int slots = mdb_get_int16(mdb->pg_buf, 12);
		for (unsigned int s = 0; s < slots && 14 + 2 * s + 2 <= mdb->fmt->pg_size; s++) {
			const unsigned int slot = mdb_get_int16(mdb->pg_buf, 14 + 2 * s);
			const unsigned int at = slot & 0x1fff;
			if ((slot & 0xc000) != 0x4000 || at + 4 > mdb->fmt->pg_size)
				continue;
			const guint32 home = (guint32)mdb_get_int32(mdb->pg_buf, at);
			for (size_t i = 0; i < count; i++)
				if (rows[i].pg == home >> 8 && rows[i].row == (home & 0xff)) {
					rows[i].pg = pg;
					rows[i].row = (guint16)s;
					break;
				}
		}
	}
	for (size_t i = 0; i < count; i++)
		printf("row\t%u\t%u\n", rows[i].pg, rows[i].row);

	qsort(rows, count, sizeof(LiveRow), compare_rows);
	for (unsigned int i = 0; i < table->num_idxs; i++) {
		MdbIndex *idx = g_ptr_array_index(table->indices, i);
		printf("index\t%d\t%u\t%u\t%u\t", idx->index_num, idx->index_type, idx->flags, idx->first_pg);
		print_escaped(idx->name);
		for (unsigned int k = 0; k < idx->num_keys; k++) {
			MdbColumn *col = g_ptr_array_index(table->columns, idx->key_col_num[k] - 1);
			putchar('\t');
			print_escaped(col->name);
		}
		putchar('\n');

		MdbHandle *walk = mdb_clone_handle(mdb);
		MdbIndexChain *chain = calloc(1, sizeof(MdbIndexChain));
		mdb_read_pg(walk, idx->first_pg);
		guint32 pg;
		guint16 row;
		size_t guard = 0;
		while (mdb_index_find_next(walk, idx, chain, &pg, &row)) {
			const LiveRow *live = find_row(rows, count, pg, row);
			printf("entry\t%u\t%u\t%u\t%d", pg, row, (unsigned int)walk->cur_pg, live != NULL);
			for (unsigned int k = 0; live && k < idx->num_keys; k++) {
				putchar('\t');
				print_escaped(live->values[idx->key_col_num[k] - 1]);
			}
			putchar('\n');
			/* An index whose leaf pages loop would never end. */
			if (++guard > 10 * (size_t)(count + 1000)) {
				fprintf(stderr, "%s: index %s of %s does not end\n", argv[1], idx->name, argv[2]);
				return 1;
			}
		}
		free(chain);
		mdb_close(walk);
	}

	for (size_t i = 0; i < count; i++) {
		for (unsigned int c = 0; c < ncols; c++)
			free(rows[i].values[c]);
		free(rows[i].values);
	}
	free(rows);
	for (unsigned int c = 0; c < ncols; c++)
		free(bound[c]);
	free(bound);
	free(lens);
	mdb_free_tabledef(table);
	mdb_close(mdb);
	return 0;
}
