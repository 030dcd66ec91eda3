<?xml version="1.0" encoding="UTF-8"?>
<!-- Renders examples/news.xml as the HTML body of a mailing. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/newsletter">
    <html>
      <head><title><xsl:value-of select="title"/></title></head>
      <body>
        <p>Issue <xsl:value-of select="@issue"/>, <xsl:value-of select="@date"/></p>
        <xsl:for-each select="item">
          <p><b><xsl:value-of select="heading"/></b></p>
          <p><xsl:value-of select="text"/></p>
        </xsl:for-each>
        <p><b>Offers</b></p>
        <table>
          <xsl:for-each select="offers/offer">
            <tr><td><xsl:value-of select="@product"/></td><td><xsl:value-of select="format-number(@price, '0.00')"/> EUR</td></tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
