object Form1: TForm1
  Left = 199
  Top = 52
  Width = 837
  Height = 567
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object DBGrid1: TDBGrid
    Left = 16
    Top = 16
    Width = 777
    Height = 225
    DataSource = DataSource1
    TabOrder = 0
    TitleFont.Charset = DEFAULT_CHARSET
    TitleFont.Color = clWindowText
    TitleFont.Height = -11
    TitleFont.Name = 'MS Sans Serif'
    TitleFont.Style = []
    OnMouseUp = DBGrid1MouseUp
    Columns = <
      item
        Expanded = False
        FieldName = '#'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'Запитання'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'А'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'Б'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'В'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'Г'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'Відповідь'
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'Малюнок'
        Visible = True
      end>
  end
  object DBImage1: TDBImage
    Left = 24
    Top = 336
    Width = 697
    Height = 161
    DataField = 'Малюнок'
    DataSource = DataSource1
    QuickDraw = False
    Stretch = True
    TabOrder = 1
    OnClick = DBImage1Click
  end
  object DBMemo1: TDBMemo
    Left = 24
    Top = 240
    Width = 113
    Height = 89
    DataField = 'Запитання'
    DataSource = DataSource1
    TabOrder = 2
  end
  object DBMemo2: TDBMemo
    Left = 144
    Top = 240
    Width = 113
    Height = 89
    DataField = 'А'
    DataSource = DataSource1
    TabOrder = 3
  end
  object DBMemo3: TDBMemo
    Left = 264
    Top = 240
    Width = 113
    Height = 89
    DataField = 'Б'
    DataSource = DataSource1
    TabOrder = 4
  end
  object DBMemo4: TDBMemo
    Left = 384
    Top = 240
    Width = 113
    Height = 89
    DataField = 'В'
    DataSource = DataSource1
    TabOrder = 5
  end
  object DBMemo5: TDBMemo
    Left = 504
    Top = 240
    Width = 113
    Height = 89
    DataField = 'Г'
    DataSource = DataSource1
    TabOrder = 6
  end
  object ADOConnection1: TADOConnection
    Connected = True
    ConnectionString = 
      'Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\del\4\Питання.mdb;' +
      'Persist Security Info=False'
    Mode = cmShareDenyNone
    Provider = 'Microsoft.Jet.OLEDB.4.0'
    Left = 72
    Top = 56
  end
  object DataSource1: TDataSource
    DataSet = ADOTable1
    Left = 176
    Top = 56
  end
  object ADOTable1: TADOTable
    Active = True
    Connection = ADOConnection1
    CursorType = ctStatic
    TableName = 'Одна відповідь'
    Left = 128
    Top = 56
  end
  object OpenDialog1: TOpenDialog
    Left = 656
    Top = 272
  end
end
