#!/usr/bin/env bash
# `korvel transform` beside xsltproc on the same three workloads: a generated
# XML rendered as an HTML table, a DocBook document rendered with Debian's
# docbook-xsl, and the table's XML grown to about 100 MB. Builds nothing;
# needs xsltproc, docbook-xsl, docbook-xml and GNU time
# (scripts/install-deps.sh installs them).
#
# usage: bench/Transform_bench.sh KORVEL_BINARY [RUNS] [ROWS] [LARGE_ROWS]
# (LARGE_ROWS: the rows of the third workload, 640000 by default, about 100 MB)
set -euo pipefail

korvel=${1:?usage: Transform_bench.sh KORVEL_BINARY [RUNS] [ROWS] [LARGE_ROWS]}
runs=${2:-5}
rows=${3:-50000}
large_rows=${4:-640000}
docbook_xsl=/usr/share/xml/docbook/stylesheet/docbook-xsl/html/docbook.xsl
for need in xsltproc /usr/bin/time "$docbook_xsl"; do
  command -v "$need" >/dev/null || [ -e "$need" ] || { echo "missing: $need" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An order list of ROWS rows, on standard output.
orders() {
  awk -v rows="$1" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<orders>"
    for (i = 1; i <= rows; i++) {
      printf "  <order id=\"%d\"><customer>Customer %d &amp; Söhne</customer>", i, i % 977
      printf "<city>City %d</city><amount>%d.%02d</amount><note>note <b>%d</b></note></order>\n", \
        i % 131, (i * 37) % 10000, i % 100, i
    }
    print "</orders>"
  }'
}

# Workload 1: rows of an order list, rendered as one HTML table.
orders "$rows" > "$work/table.xml"
# Workload 3: the same order list grown to about 100 MB.
orders "$large_rows" > "$work/large.xml"
cat > "$work/table.xsl" <<'XSL'
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:template match="/orders">
    <html><head><title>Orders</title></head><body>
      <table>
        <tr><th>Id</th><th>Customer</th><th>City</th><th>Amount</th><th>Note</th></tr>
        <xsl:for-each select="order">
          <xsl:sort select="city"/>
          <tr class="{substring('oddeven', 1 + 3 * (position() mod 2), 4)}">
            <td><xsl:value-of select="@id"/></td>
            <td><xsl:value-of select="customer"/></td>
            <td><xsl:value-of select="city"/></td>
            <td align="right"><xsl:value-of select="format-number(amount, '#,##0.00')"/></td>
            <td><xsl:copy-of select="note/node()"/></td>
          </tr>
        </xsl:for-each>
      </table>
      <p>Total: <xsl:value-of select="format-number(sum(order/amount), '#,##0.00')"/></p>
    </body></html>
  </xsl:template>
</xsl:stylesheet>
XSL

# Workload 2: a DocBook book of many chapters, sections, lists and tables.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<!DOCTYPE book PUBLIC "-//OASIS//DTD DocBook XML V4.5//EN"'
  echo '  "http://www.oasis-open.org/docbook/xml/4.5/docbookx.dtd">'
  echo '<book><title>Korvel Handbook</title>'
  for c in $(seq 1 40); do
    echo "<chapter id=\"c$c\"><title>Chapter $c</title>"
    for s in $(seq 1 8); do
      echo "<section id=\"c${c}s$s\"><title>Section $c.$s</title>"
      echo "<para>Mailings are <emphasis>scheduled</emphasis> with <command>korvel</command>;"
      echo "see <xref linkend=\"c1s1\"/> and <ulink url=\"http://example.org/$c/$s\">the site</ulink>.</para>"
      echo "<itemizedlist><listitem><para>First &amp; foremost</para></listitem>"
      echo "<listitem><para>Second: <literal>kv.dat</literal></para></listitem></itemizedlist>"
      echo "<informaltable><tgroup cols=\"2\"><tbody><row><entry>Key</entry><entry>$c.$s</entry></row>"
      echo "<row><entry>Value</entry><entry>Überweisung</entry></row></tbody></tgroup></informaltable>"
      echo "<programlisting>korvel transform in.xml style.xsl out.htm</programlisting>"
      echo "</section>"
    done
    echo "</chapter>"
  done
  echo '</book>'
} > "$work/book.xml"

# Debian's DocBook style sheets write ISO-8859-1; the usual customization
# layer asks for UTF-8, the output both programs must agree on byte for byte.
cat > "$work/docbook-utf8.xsl" <<XSL
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="file://$docbook_xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
</xsl:stylesheet>
XSL

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of a command: "seconds max-RSS-kB".
once() {
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
    for (k = 1; k <= n; k++) s = s * 60 + p[k]; t = s }
    /Maximum resident set size/ { r = $2 } END { print t, r }' "$work/time.txt"
}

# The two commands run by turns, RUNS times each, so that a busy moment of the
# machine falls on both alike; prints "k-seconds k-rss x-seconds x-rss" (medians).
measure_pair() {
  local kt=() kr=() xt=() xr=() i t r
  for i in $(seq 1 "$runs"); do
    read -r t r <<< "$(once "$korvel" transform "$xml" "$xsl" "$work/$name.k")"; kt+=("$t"); kr+=("$r")
    read -r t r <<< "$(once xsltproc -o "$work/$name.x" "$xsl" "$xml")"; xt+=("$t"); xr+=("$r")
  done
  echo "$(printf '%s\n' "${kt[@]}" | median) $(printf '%s\n' "${kr[@]}" | median)" \
       "$(printf '%s\n' "${xt[@]}" | median) $(printf '%s\n' "${xr[@]}" | median)"
}

status=0
for workload in "table:$work/table.xml:$work/table.xsl" "docbook:$work/book.xml:$work/docbook-utf8.xsl" \
                "large:$work/large.xml:$work/table.xsl"; do
  IFS=: read -r name xml xsl <<< "$workload"
  xsltproc -o "$work/$name.xsltproc.out" "$xsl" "$xml" 2> /dev/null
  "$korvel" transform "$xml" "$xsl" "$work/$name.korvel.out"
  if cmp -s "$work/$name.xsltproc.out" "$work/$name.korvel.out"; then
    identical=yes
  else
    identical=NO
    status=1
  fi
  read -r k_time k_rss x_time x_rss <<< "$(measure_pair)"
  awk -v n="$name" -v kt="$k_time" -v kr="$k_rss" -v xt="$x_time" -v xr="$x_rss" \
      -v same="$identical" -v size="$(stat -c %s "$xml")" 'BEGIN {
    printf "%-8s input %9d B  korvel %6.2f s %8d kB   xsltproc %6.2f s %8d kB   time %+6.1f%%  rss %+6.1f%%  identical %s\n",
      n, size, kt, kr, xt, xr, (xt > 0 ? (kt / xt - 1) * 100 : 0), (kr / xr - 1) * 100, same }'
done
exit $status
